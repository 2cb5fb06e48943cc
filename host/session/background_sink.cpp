#include "host/session/background_sink.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <tuple>
#include <utility>

namespace wmhost {
namespace {

// A block is handed over once it holds this much: enough that a hand-over
// (a lock and a wake-up) costs little beside replaying it, little enough
// that the second thread starts early and memory stays small.
constexpr size_t kBlockBytes = size_t{1} << 16;
// Blocks handed over and not yet replayed; the reading thread waits beyond.
constexpr size_t kBlocksInFlight = 4;

// Each entry of a block: its kind, then for a run its length (two bytes)
// and bytes, for a character of its own its code, for any other call its
// routine (a byte) and its arguments up to the last that is not 0, each
// zigzag-coded in 7-bit groups, the count of them told by the kind; a call
// of a routine beyond a byte goes whole. Most calls take three or four
// bytes, not a Call's 48: what the second thread reads comes from the
// reading thread's cache, line by line, so fewer lines cost both threads
// less. Each is replayed through the method it came in by.
enum Entry : unsigned char { kChars, kChar, kWholeCall, kCallArgs0 };
constexpr size_t kArgs = std::tuple_size_v<decltype(Call::args)>;
constexpr size_t kLongestArg = 10;  // 64 bits in 7-bit groups
constexpr size_t kLongestCall = 2 + kArgs * kLongestArg;
static_assert(kLongestCall <= kBlockBytes && 1 + sizeof(Call) <= kBlockBytes);
constexpr size_t kLongestPiece = 0xffff;

unsigned char* putArg(unsigned char* p, int64_t value) {
  auto v = (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
  while (v >= 0x80) {
    *p++ = static_cast<unsigned char>(v | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<unsigned char>(v);
  return p;
}

const unsigned char* getArg(const unsigned char* p, int64_t& value) {
  uint64_t v = 0;
  for (unsigned shift = 0;; shift += 7) {
    const unsigned char b = *p++;
    v |= uint64_t{b & 0x7fu} << shift;
    if (b < 0x80) break;
  }
  value = static_cast<int64_t>((v >> 1) ^ (~(v & 1) + 1));
  return p;
}

// Left uninitialised: each byte is written before it is read.
std::unique_ptr<unsigned char[]> freshBlock() {
  return std::unique_ptr<unsigned char[]>(new unsigned char[kBlockBytes]);
}

}  // namespace

BackgroundSink::BackgroundSink(OutputSink& target) : target_(target) {
  // The second thread only gives blocks back, which must not fail there.
  done_.reserve(kBlocksInFlight + 1);
}

BackgroundSink::~BackgroundSink() {
  // Calls already made reach the target, as they would have at once.
  try {
    drain();
  } catch (...) {  // a destructor has nowhere to report it
  }
  if (worker_.joinable()) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_.notify_one();
    worker_.join();
  }
}

// No entry is larger than a block, so one always fits in a fresh block.
unsigned char* BackgroundSink::room(size_t bytes) {
  if (!filling_.bytes) {
    filling_.size = 0;
    filling_.bytes = freshBlock();
  }
  if (filling_.size + bytes > kBlockBytes) handOver();
  unsigned char* at = filling_.bytes.get() + filling_.size;
  filling_.size += bytes;
  return at;
}

void BackgroundSink::onChars(const unsigned char* bytes, size_t count) {
  constexpr size_t kHead = 3;
  while (count > 0) {
    // A long run goes in pieces: the target's onChars sees a run as a piece
    // of the text, wherever it is cut.
    const size_t piece = std::min({count, kLongestPiece, kBlockBytes - kHead});
    unsigned char* p = room(kHead + piece);
    p[0] = kChars;
    p[1] = static_cast<unsigned char>(piece);
    p[2] = static_cast<unsigned char>(piece >> 8);
    std::memcpy(p + kHead, bytes, piece);
    bytes += piece;
    count -= piece;
  }
}

void BackgroundSink::onChar(int32_t ch) {
  unsigned char* p = room(1 + sizeof ch);
  p[0] = kChar;
  std::memcpy(p + 1, &ch, sizeof ch);
}

void BackgroundSink::onCall(const Call& call) {
  if (call.routine < 0 || call.routine > 0xff) {
    unsigned char* p = room(1 + sizeof call);
    p[0] = kWholeCall;
    std::memcpy(p + 1, &call, sizeof call);
    return;
  }
  size_t count = kArgs;
  while (count > 0 && call.args[count - 1] == 0) --count;
  unsigned char* const first = room(kLongestCall);
  unsigned char* p = first;
  *p++ = static_cast<unsigned char>(kCallArgs0 + count);
  *p++ = static_cast<unsigned char>(call.routine);
  for (size_t k = 0; k < count; ++k) p = putArg(p, call.args[k]);
  filling_.size -= kLongestCall - static_cast<size_t>(p - first);  // what the call did not take
}

void BackgroundSink::replay(const unsigned char* p, size_t size) {
  const unsigned char* const end = p + size;
  while (p < end) {
    const unsigned char entry = *p++;
    if (entry == kChars) {
      const size_t count = p[0] | size_t{p[1]} << 8;
      p += 2;
      target_.onChars(p, count);
      p += count;
    } else if (entry == kChar) {
      int32_t ch = 0;
      std::memcpy(&ch, p, sizeof ch);
      p += sizeof ch;
      target_.onChar(ch);
    } else if (entry == kWholeCall) {
      Call call;
      std::memcpy(&call, p, sizeof call);
      p += sizeof call;
      target_.onCall(call);
    } else {
      Call call;
      call.routine = *p++;
      for (size_t k = 0; k < static_cast<size_t>(entry - kCallArgs0); ++k) p = getArg(p, call.args[k]);
      target_.onCall(call);
    }
  }
}

// The block emptied first: what the target throws on is not replayed again.
void BackgroundSink::replayHere() {
  const size_t size = std::exchange(filling_.size, 0);
  replay(filling_.bytes.get(), size);
}

void BackgroundSink::handOver() {
  if (!worker_.joinable() && !alone_) {
    try {
      worker_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
      alone_ = true;
    }
  }
  if (alone_) {
    replayHere();
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  spaceFree_.wait(lock, [this] { return inFlight_ < kBlocksInFlight; });
  rethrowFailure();
  ready_.push_back(std::move(filling_));
  ++inFlight_;
  nextBlock();
  lock.unlock();
  work_.notify_one();
}

void BackgroundSink::nextBlock() {
  filling_.size = 0;
  if (!done_.empty()) {
    filling_.bytes = std::move(done_.back().bytes);
    done_.pop_back();
  } else {
    filling_.bytes = freshBlock();  // when it fails, room() tries again
  }
}

void BackgroundSink::drain() {
  if (filling_.size != 0) {
    if (worker_.joinable())
      handOver();
    else
      replayHere();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  spaceFree_.wait(lock, [this] { return inFlight_ == 0; });
  rethrowFailure();
}

void BackgroundSink::rethrowFailure() {
  if (!thrown_) return;
  std::rethrow_exception(std::exchange(thrown_, nullptr));
}

void BackgroundSink::work() {
  for (;;) {
    Block block;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [this] { return !ready_.empty() || stopping_; });
      if (ready_.empty()) return;
      block = std::move(ready_.front());
      ready_.pop_front();
    }
    std::exception_ptr thrown;
    if (!failed_) {
      try {
        replay(block.bytes.get(), block.size);
      } catch (...) {
        thrown = std::current_exception();
      }
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (thrown) {
        thrown_ = thrown;
        failed_ = true;
      }
      done_.push_back(std::move(block));
      --inFlight_;
    }
    spaceFree_.notify_one();
  }
}

}  // namespace wmhost
