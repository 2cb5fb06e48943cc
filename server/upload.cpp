#include "server/upload.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace wmserver {
namespace {

// The spool as the filter reads it: positioned reads of the file (the
// callback file reads ahead a large block, so the filter's small reads cost
// no system call each).
class SpoolFile : public wmhost::FileCallbacks {
 public:
  explicit SpoolFile(int fd) : fd_(fd) {}
  int64_t readAt(uint64_t offset, void* dest, size_t wanted) override {
    for (;;) {
      const ssize_t n = ::pread(fd_, dest, wanted, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      return n < 0 ? -1 : static_cast<int64_t>(n);
    }
  }
  int64_t size() override {
    struct stat st;
    return ::fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  }

 private:
  int fd_;
};

}  // namespace

Upload::~Upload() {
  budget_.giveMemory(memoryTaken_);
  if (spooled_) budget_.giveSpool(size_);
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
  const uint64_t held = size_;
  size_ = 0;
  if (const int e = writeSpool(memory_.data(), memory_.size()); e != 0) return e;
  size_ = held;
  std::vector<uint8_t>().swap(memory_);
  budget_.giveMemory(memoryTaken_);
  memoryTaken_ = 0;
  return 0;
}

int Upload::append(const char* data, size_t size) {
  if (size > maxSize_ - size_) return 413;
  if (!identified_) identified_ = !identifier_.feed({reinterpret_cast<const uint8_t*>(data), size});
  if (!spooled_) {
    const bool room = memory_.size() + size <= inMemory_ && budget_.takeMemory(size);
    if (room) {
      memoryTaken_ += size;
      memory_.insert(memory_.end(), data, data + size);
      size_ += size;
      return 0;
    }
    if (const int e = spill(); e != 0) return e;
  }
  if (const int e = writeSpool(data, size); e != 0) return e;
  size_ += size;
  return 0;
}

void Upload::finish() { id_ = identifier_.finish(); }

wmhost::DocumentSource Upload::source() const {
  if (!spooled_) return wmhost::DocumentSource::memory(memory_.data(), memory_.size());
  return wmhost::DocumentSource::callbacks(std::make_shared<SpoolFile>(spool_.fd()));
}

}  // namespace wmserver
