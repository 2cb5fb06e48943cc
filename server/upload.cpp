#include "server/upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace wmserver {
namespace {

// An unlinked file in the temporary folder: O_TMPFILE where the file system
// has it, else a named one removed at once.
int openSpool() {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = folder + "/.wmserver-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

}  // namespace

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

Upload::~Upload() {
  if (fd_ >= 0) ::close(fd_);
}

bool Upload::writeSpool(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = std::string("cannot spool the upload (") + std::strerror(errno) + ")";
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool Upload::spill() {
  fd_ = openSpool();
  if (fd_ < 0) {
    error_ = std::string("cannot spool the upload (") + std::strerror(errno) + ")";
    return false;
  }
  if (!writeSpool(memory_.data(), memory_.size())) return false;
  std::vector<uint8_t>().swap(memory_);
  return true;
}

bool Upload::append(const char* data, size_t size) {
  if (!error_.empty()) return false;
  if (fd_ < 0 && memory_.size() + size > inMemory_ && !spill()) return false;
  size_ += size;
  if (fd_ >= 0) return writeSpool(data, size);
  memory_.insert(memory_.end(), data, data + size);
  return true;
}

wmhost::Identification Upload::identify() const {
  if (fd_ < 0) return wmhost::identify(memory_);
  wmhost::Identifier id;
  std::vector<uint8_t> block(size_t{1} << 16);
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd_, block.data(), block.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !id.feed({block.data(), static_cast<size_t>(n)})) break;
    at += n;
  }
  return id.finish();
}

wmhost::DocumentSource Upload::source() const {
  if (fd_ < 0) return wmhost::DocumentSource::memory(memory_.data(), memory_.size());
  return wmhost::DocumentSource::callbacks(std::make_shared<SpoolFile>(fd_));
}

}  // namespace wmserver
