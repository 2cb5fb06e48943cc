/*
 * Gathers a body in a vector until the next part would pass the limit, then moves it to a nameless
 * file that takes all later parts. The sign of fd_ tells which holds the bytes, and a spooled
 * upload never returns to memory. Appending relies on the descriptor's own offset, while
 * identification and SpoolFile read by explicit offsets, so neither disturbs the other.
 */
#include "server/upload.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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
  // The X's are replaced in place, so the unlink below gets the file's real name.
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

}  // namespace

// The spool as the filter reads it: positioned reads of the file, a large
// block at a time, so the filter's small reads cost no system call each.
class SpoolFile : public wmhost::FileCallbacks {
 public:
  explicit SpoolFile(int fd) : fd_(fd), block_(kBlock) {}
  int64_t read(void* dest, size_t wanted) override {
    if (pos_ < blockStart_ || pos_ >= blockStart_ + blockBytes_) {
      blockStart_ = pos_;
      // Emptied first, so that after a failed read the next call tries the file again.
      blockBytes_ = 0;
      for (;;) {
        const ssize_t n = ::pread(fd_, block_.data(), block_.size(), static_cast<off_t>(pos_));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        blockBytes_ = n;
        break;
      }
    }
    // One call never crosses the block: with a block starting at 0 and pos_ at 65530, a request
    // for 100 bytes gets 6, and the next call loads from 65536.
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(wanted), blockStart_ + blockBytes_ - pos_);
    if (n <= 0) return 0;
    std::memcpy(dest, block_.data() + (pos_ - blockStart_), static_cast<size_t>(n));
    pos_ += n;
    return n;
  }
  bool seek(int64_t offset, int whence) override {
    off_t end = 0;
    if (whence == 2 && (end = ::lseek(fd_, 0, SEEK_END)) < 0) return false;
    const int64_t to = (whence == 2 ? end : 0) + offset;
    if (to < 0) return false;
    // A position past the end is accepted; read() then returns 0.
    pos_ = to;
    return true;
  }
  int64_t tell() override { return pos_; }

 private:
  static constexpr size_t kBlock = size_t{1} << 16;
  // Borrowed: Upload's destructor closes it.
  int fd_;
  std::vector<uint8_t> block_;
  int64_t pos_ = 0;
  int64_t blockStart_ = 0;
  int64_t blockBytes_ = 0;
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
    // write() may take only part of the data, so the loop goes on with the rest.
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
  // Swapping with an empty vector releases the storage, which clear() would keep.
  std::vector<uint8_t>().swap(memory_);
  return true;
}

bool Upload::append(const char* data, size_t size) {
  if (!error_.empty()) return false;
  // With a limit of 8 and 6 bytes held, 2 more stay in memory, but 3 more first spill the 6 and
  // are then written after them.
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
