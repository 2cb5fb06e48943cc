#include "host/render/odf/odf_deflate.h"

#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>

namespace wmhost {
namespace {

constexpr int kLevel = 6;
// Each batch is deflated whole, on its own: larger ones deflate a little
// smaller, and take more memory.
constexpr size_t kBatch = size_t{1} << 20;
constexpr uint64_t kCrcRun = uint64_t{1} << 30;

constexpr const char* kCannotKeep = "cannot keep the document's package in a temporary file";
constexpr const char* kCannotCompress = "cannot compress the document's package";

// Turns a whole deflate stream into one that goes on: its last block's
// final bit cleared, then an empty stored block, which ends on a byte
// boundary (what zlib's sync flush writes). The blocks are found by
// inflating it with `z`, an inflater made beforehand. False when it does
// not inflate whole.
bool letGoOn(z_stream& z, std::string& deflated) {
  if (inflateReset(&z) != Z_OK) return false;
  char sink[1 << 16];
  z.next_in = reinterpret_cast<Bytef*>(deflated.data());
  z.avail_in = static_cast<uInt>(deflated.size());
  // Where the block being inflated starts, and where the last one ends, in
  // bits: inflate stops at each block's end, saying whether it was the last
  // and how many bits it holds of the bytes it took.
  uint64_t lastBlock = 0, end = 0;
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(sink);
    z.avail_out = sizeof sink;
    result = inflate(&z, Z_BLOCK);
    const uint64_t bit = uint64_t{z.total_in} * 8 - static_cast<unsigned>(z.data_type & 63);
    if (result == Z_OK && (z.data_type & 128) != 0) ((z.data_type & 64) != 0 ? end : lastBlock) = bit;
    if (result == Z_STREAM_END && z.avail_in == 0 && end + 8 > uint64_t{deflated.size()} * 8) {
      auto* bytes = reinterpret_cast<unsigned char*>(deflated.data());
      bytes[lastBlock / 8] &= static_cast<unsigned char>(~(1u << (lastBlock % 8)));
      // The stored block's three header bits are 0: where the last byte has
      // no room for them after the stream's end, a byte of 0 holds them.
      const unsigned used = end % 8;
      if (used != 0) bytes[end / 8] &= static_cast<unsigned char>((1u << used) - 1);
      if (used == 0 || used > 5) deflated += '\0';
      deflated.append("\x00\x00\xff\xff", 4);
      return true;
    }
  }
  return false;
}

// What letGoOn appends at most: a byte for the stored block's header bits
// and its four bytes.
constexpr size_t kGoOnBytes = 5;

}  // namespace

OdfDeflater::OdfDeflater(bool background)
    : background_(background), compressor_(libdeflate_alloc_compressor(kLevel)), file_(std::tmpfile()) {
  if (file_ == nullptr) fail(kCannotKeep);
  if (compressor_ == nullptr || inflateInit2(&inflater_, -MAX_WBITS) != Z_OK) {
    fail(kCannotCompress);
    return;
  }
  inflaterReady_ = true;
  if (failed_ || !background_) return;
  // Everything the thread uses is made here, so that it never allocates:
  // a thread's first allocation may reserve an arena of its own, far more
  // address space than this writer needs, which a process held to a limit
  // of it may not have. Batches stay within kBatch bytes; the output holds
  // the deflated bound of one and what letGoOn appends; the inflater makes
  // its window on its first use, so it inflates one byte now; the file
  // writes without a buffer of its own; the CRC runs cover 64 GiB.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  filling_.reserve(kBatch);
  handed_.reserve(kBatch);
  out_.reserve(libdeflate_deflate_compress_bound(compressor_, kBatch) + kGoOnBytes);
  crcRuns_.reserve(64);
  char one[16];
  const size_t oneSize = libdeflate_deflate_compress(compressor_, "a", 1, one, sizeof one);
  char back[1];
  inflater_.next_in = reinterpret_cast<Bytef*>(one);
  inflater_.avail_in = static_cast<uInt>(oneSize);
  inflater_.next_out = reinterpret_cast<Bytef*>(back);
  inflater_.avail_out = sizeof back;
  // Not Z_FINISH: inflate makes no window for a stream it finishes in one call.
  if (oneSize == 0 || inflate(&inflater_, Z_NO_FLUSH) != Z_STREAM_END) {
    fail(kCannotCompress);
    return;
  }
  try {
    worker_ = std::thread([this] { work(); });
  } catch (...) {
    background_ = false;  // no thread to be had: deflated as it comes, here
  }
}

OdfDeflater::~OdfDeflater() {
  stopWorker();
  if (inflaterReady_) inflateEnd(&inflater_);
  if (compressor_ != nullptr) libdeflate_free_compressor(compressor_);
  if (file_ != nullptr) std::fclose(file_);
}

void OdfDeflater::fail(const char* why) {
  if (failed_) return;
  why_ = why;
  failed_ = true;
}

void OdfDeflater::write(const char* data, size_t size) {
  while (size > 0) {
    const size_t n = std::min(size, kBatch - filling_.size());
    filling_.append(data, n);
    data += n;
    size -= n;
    if (filling_.size() == kBatch) handOver(false);
  }
}

std::string OdfDeflater::finish(bool last) {
  // The part's end is a final block, even of nothing.
  if (last || !filling_.empty()) handOver(last);
  stopWorker();
  if (!failed_ && std::fflush(file_) != 0) fail(kCannotKeep);
  return failed_ ? why_ : "";
}

// Once the thread has deflated what it was handed; the rest is deflated here.
void OdfDeflater::stopWorker() {
  if (!worker_.joinable()) return;
  {
    std::unique_lock lock(mutex_);
    turn_.wait(lock, [this] { return !busy_; });
    stop_ = true;
  }
  turn_.notify_all();
  worker_.join();
  background_ = false;
}

void OdfDeflater::handOver(bool last) {
  if (!background_ || failed_) {
    deflate(filling_, last);
    filling_.clear();
    return;
  }
  {
    std::unique_lock lock(mutex_);
    turn_.wait(lock, [this] { return !busy_; });
    std::swap(filling_, handed_);
    handedLast_ = last;
    busy_ = true;
  }
  turn_.notify_all();
  filling_.clear();
}

void OdfDeflater::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    turn_.wait(lock, [this] { return busy_ || stop_; });
    if (!busy_) return;
    lock.unlock();
    deflate(handed_, handedLast_);
    lock.lock();
    busy_ = false;
    turn_.notify_all();
  }
}

void OdfDeflater::deflate(const std::string& in, bool last) {
  if (failed_) return;
  for (size_t at = 0; at < in.size();) {
    if (crcRuns_.empty() || crcRuns_.back().second == kCrcRun) crcRuns_.emplace_back(0, 0);
    auto& [crc, length] = crcRuns_.back();
    const auto n = static_cast<size_t>(std::min<uint64_t>(in.size() - at, kCrcRun - length));
    crc = libdeflate_crc32(crc, in.data() + at, n);
    length += n;
    at += n;
  }
  size_ += in.size();
  // Within the room made for it beforehand (in.size() <= kBatch).
  out_.resize(libdeflate_deflate_compress_bound(compressor_, in.size()));
  out_.resize(libdeflate_deflate_compress(compressor_, in.data(), in.size(), out_.data(), out_.size()));
  if (out_.empty() || (!last && !letGoOn(inflater_, out_))) {
    fail(kCannotCompress);
    return;
  }
  if (std::fwrite(out_.data(), 1, out_.size(), file_) != out_.size()) {
    fail(kCannotKeep);
    return;
  }
  deflatedSize_ += out_.size();
}

uint32_t OdfDeflater::crcAfter(uint32_t crcBefore) const {
  uLong crc = crcBefore;
  for (const auto& [runCrc, length] : crcRuns_)
    crc = crc32_combine(crc, runCrc, static_cast<z_off_t>(length));
  return static_cast<uint32_t>(crc);
}

size_t OdfDeflater::read(uint64_t at, char* out, size_t n) const {
  if (failed_ || at >= deflatedSize_) return 0;
  const ssize_t got =
      pread(fileno(file_), out, std::min<uint64_t>(n, deflatedSize_ - at), static_cast<off_t>(at));
  return got > 0 ? static_cast<size_t>(got) : 0;
}

}  // namespace wmhost
