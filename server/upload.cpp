#include "server/upload.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "server/file_read.h"
#include "server/spool.h"

namespace wmserver {
namespace {

// What a body hands on at once, and how far its writes may lag before its
// connection is read no more (they take it up again at half).
constexpr size_t kBlock = size_t{256} << 10;
constexpr uint64_t kMostQueued = uint64_t{4} << 20;

// The document's run of the spool as the filter reads it: positioned reads
// of the file (the callback file reads ahead a large block, so the filter's
// small reads cost no system call each).
class SpoolFile : public wmhost::FileCallbacks {
 public:
  SpoolFile(int fd, uint64_t start, uint64_t size) : fd_(fd), start_(start), size_(size) {}
  int64_t readAt(uint64_t offset, void* dest, size_t wanted) override {
    if (offset >= size_) return 0;
    return readFileAt(fd_, start_ + offset, dest,
                      static_cast<size_t>(std::min<uint64_t>(wanted, size_ - offset)));
  }
  int64_t size() override { return static_cast<int64_t>(size_); }

 private:
  int fd_;
  uint64_t start_, size_;
};

}  // namespace

struct Upload::Block {
  std::vector<char> body;
  bool bodyIsDocument = false;
  std::vector<char> document;  // a form's part, when the body is not the document
  uint64_t bytes() const { return body.size() + document.size(); }
};

struct Upload::State {
  State(BodyBudget& budget, size_t inMemory) : spool(budget, inMemory) {}

  void identify(const char* data, size_t size) {
    if (!identified.load(std::memory_order_relaxed))
      identified = !identifier.feed({reinterpret_cast<const uint8_t*>(data), size});
  }
  void take(const Block& b) {
    if (status.load() != 0) return;
    if (b.bodyIsDocument) identify(b.body.data(), b.body.size());
    if (!b.document.empty()) identify(b.document.data(), b.document.size());
    if (const int e = spool.write(b.body.data(), b.body.size()); e != 0) status = e;
  }

  Spool spool;
  wmhost::Identifier identifier;
  std::atomic<bool> identified{false};  // the identifier needs no more bytes
  std::atomic<int> status{0};           // what a write met

  std::mutex lock;
  std::condition_variable drained;
  std::deque<Block> blocks;  // handed on, not yet taken
  bool running = false;      // a writer's job for this body is queued or running
  bool cancelled = false;
  std::atomic<uint64_t> queued{0};  // bytes handed on and not yet written
  std::atomic<bool> wakeWhenCaughtUp{false};
};

Upload::Upload(BodyBudget& budget, SpoolWriters* writers, size_t inMemory, uint64_t maxSize)
    : writers_(writers),
      lane_(writers != nullptr ? writers->pick() : 0),
      maxSize_(maxSize),
      s_(std::make_shared<State>(budget, inMemory)),
      staged_(std::make_unique<Block>()) {}

Upload::~Upload() {
  std::lock_guard lock(s_->lock);
  s_->cancelled = true;
  for (const Block& b : s_->blocks) {
    s_->queued -= b.bytes();
    if (writers_ != nullptr) writers_->written(b.bytes());
  }
  s_->blocks.clear();
}

// On a writer: the body's blocks, in order, until none is left.
void Upload::drain(const std::shared_ptr<State>& s, SpoolWriters& writers) {
  for (;;) {
    Block b;
    {
      std::lock_guard lock(s->lock);
      if (s->blocks.empty() || s->cancelled) {
        s->running = false;
        s->drained.notify_all();
        return;
      }
      b = std::move(s->blocks.front());
      s->blocks.pop_front();
    }
    s->take(b);
    s->queued -= b.bytes();
    writers.written(b.bytes());
    if (s->wakeWhenCaughtUp.load() && s->queued.load() <= kMostQueued / 2 &&
        s->wakeWhenCaughtUp.exchange(false))
      writers.wake();
  }
}

bool Upload::idle() const { return staged_->bytes() == 0 && s_->queued.load() == 0; }

int Upload::append(const char* data, size_t size) {
  if (size > maxSize_ - stored_) return 413;
  if (const int e = s_->status.load(); e != 0) return e;
  stored_ += size;
  if (!handingOn_) {
    direct_ = true;
    if (s_->spool.keep(data, size)) return 0;
    handingOn_ = writers_ != nullptr;
  }
  // With every writer behind, a body with nothing queued is written here,
  // as it comes.
  direct_ = !handingOn_ || (idle() && writers_->full());
  if (direct_) return s_->spool.write(data, size);
  staged_->body.insert(staged_->body.end(), data, data + size);
  if (staged_->body.size() >= kBlock) flush();
  return 0;
}

void Upload::document(uint64_t offset, const char* data, size_t size) {
  if (documentSize_ == 0) documentStart_ = offset;
  documentSize_ += size;
  if (s_->identified.load()) return;
  if (direct_)
    s_->identify(data, size);
  else
    staged_->document.insert(staged_->document.end(), data, data + size);
}

int Upload::appendDocument(const char* data, size_t size) {
  const uint64_t offset = stored_;
  bodyIsDocument_ = true;
  if (const int e = append(data, size); e != 0) return e;
  if (documentSize_ == 0) documentStart_ = offset;
  documentSize_ += size;
  if (direct_) s_->identify(data, size);
  return 0;
}

void Upload::flush() {
  const uint64_t n = staged_->bytes();
  if (n == 0) return;
  s_->queued += n;
  writers_->queued(n);
  staged_->bodyIsDocument = bodyIsDocument_;
  bool start = false;
  {
    std::lock_guard lock(s_->lock);
    s_->blocks.push_back(std::move(*staged_));
    start = !s_->running;
    s_->running = true;
  }
  *staged_ = Block{};
  if (start) writers_->post(lane_, [s = s_, w = writers_] { drain(s, *w); });
}

bool Upload::lagging() {
  if (!handingOn_) return false;
  const auto behind = [&] {
    const uint64_t q = s_->queued.load();
    return q >= kMostQueued || (q > 0 && writers_->full());
  };
  if (!behind()) return false;
  s_->wakeWhenCaughtUp = true;
  // The writer may have caught up in between, and found no one to wake.
  if (behind()) return true;
  s_->wakeWhenCaughtUp = false;
  return false;
}

int Upload::settle() {
  {
    std::unique_lock lock(s_->lock);
    s_->drained.wait(lock, [&] { return !s_->running; });
  }
  id_ = s_->identifier.finish();
  return s_->status.load();
}

wmhost::DocumentSource Upload::source() const {
  const Spool& spool = s_->spool;
  if (!spool.onFile()) return wmhost::DocumentSource::memory(spool.memory() + documentStart_, documentSize_);
  return wmhost::DocumentSource::callbacks(
      std::make_shared<SpoolFile>(spool.fd(), documentStart_, documentSize_));
}

int64_t Upload::readBody(uint64_t offset, void* dest, size_t wanted) const {
  return s_->spool.readAt(offset, dest, wanted);
}

}  // namespace wmserver
