/*
 * Stores a request body in memory until its own limit or the shared budget is reached, then moves
 * it to a scratch file and stays there. Positions count from the body's start in both places, so
 * readBody and source work the same way before and after the move. The bytes named as the
 * document's are fed to the identifier on the way, and finish closes that once the last ones are
 * in.
 */
#include "server/upload.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "server/file_read.h"

namespace wmserver {
namespace {

// The document's run of the spool as the filter reads it: positioned reads
// of the file (the callback file reads ahead a large block, so the filter's
// small reads cost no system call each).
class SpoolFile : public wmhost::FileCallbacks {
 public:
  SpoolFile(int fd, uint64_t start, uint64_t size) : fd_(fd), start_(start), size_(size) {}
  int64_t readAt(uint64_t offset, void* dest, size_t wanted) override {
    // Reads stop at the document's end, not the file's, since a form's spool goes on after it:
    // with a size of 100, 32 bytes wanted at 90 give 10.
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

Upload::~Upload() {
  budget_.giveMemory(memoryTaken_);
  if (spooled_) budget_.giveSpool(stored_);
}

int Upload::writeSpool(const void* data, size_t size) {
  if (!budget_.takeSpool(size)) return 413;
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(spool_.fd(), p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      budget_.giveSpool(size);
      return 500;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int Upload::spill() {
  if (!spool_.createScratch(wmhost::temporaryFolder()).empty()) return 500;
  spooled_ = true;
  // What was in memory counts as spooled from here on.
  const uint64_t held = stored_;
  // Zero while the move is under way: the destructor now gives back spool room for stored_, and
  // none has been taken yet if the budget refuses.
  stored_ = 0;
  if (const int e = writeSpool(memory_.data(), memory_.size()); e != 0) return e;
  stored_ = held;
  // The swap frees the buffer itself; clear would keep its capacity while the budget counts it as
  // given back.
  std::vector<uint8_t>().swap(memory_);
  budget_.giveMemory(memoryTaken_);
  memoryTaken_ = 0;
  return 0;
}

int Upload::append(const char* data, size_t size) {
  // Stored bytes never exceed the maximum, so this subtraction cannot wrap, as adding the sizes
  // could.
  if (size > maxSize_ - stored_) return 413;
  if (!spooled_) {
    // The shared budget is asked only when the body's own limit allows the bytes, so a refusal
    // here leaves nothing taken.
    const bool room = memory_.size() + size <= inMemory_ && budget_.takeMemory(size);
    if (room) {
      memoryTaken_ += size;
      memory_.insert(memory_.end(), data, data + size);
      stored_ += size;
      return 0;
    }
    if (const int e = spill(); e != 0) return e;
  }
  if (const int e = writeSpool(data, size); e != 0) return e;
  stored_ += size;
  return 0;
}

void Upload::document(uint64_t offset, const char* data, size_t size) {
  if (documentSize_ == 0) documentStart_ = offset;
  documentSize_ += size;
  if (!identified_) identified_ = !identifier_.feed({reinterpret_cast<const uint8_t*>(data), size});
}

int Upload::appendDocument(const char* data, size_t size) {
  // Taken first, because append moves stored_ past these bytes.
  const uint64_t offset = stored_;
  if (const int e = append(data, size); e != 0) return e;
  document(offset, data, size);
  return 0;
}

void Upload::finish() { id_ = identifier_.finish(); }

wmhost::DocumentSource Upload::source() const {
  if (!spooled_) return wmhost::DocumentSource::memory(memory_.data() + documentStart_, documentSize_);
  return wmhost::DocumentSource::callbacks(
      std::make_shared<SpoolFile>(spool_.fd(), documentStart_, documentSize_));
}

int64_t Upload::readBody(uint64_t offset, void* dest, size_t wanted) const {
  if (offset >= stored_) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(wanted, stored_ - offset));
  if (spooled_) return readFileAt(spool_.fd(), offset, dest, n);
  std::memcpy(dest, memory_.data() + offset, n);
  return static_cast<int64_t>(n);
}

}  // namespace wmserver
