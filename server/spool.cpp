/*
 * Stores a body in memory while it is small and in a scratch file after that, charging both to a
 * budget. When keep() answers false, the same bytes go to write(), which moves what memory held
 * into the file first. size_ is both the bytes stored and the next file offset.
 */
#include "server/spool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "server/file_read.h"

namespace wmserver {

Spool::~Spool() { clear(); }

bool Spool::keep(const void* data, size_t size) {
  // The budget is asked last, so a refusal leaves nothing to give back.
  if (onFile_ || memory_.size() + size > inMemory_ || !budget_.takeMemory(size)) return false;
  memoryTaken_ += size;
  const auto* p = static_cast<const uint8_t*>(data);
  memory_.insert(memory_.end(), p, p + size);
  size_ += size;
  return true;
}

int Spool::write(const void* data, size_t size) {
  if (!onFile_) {
    if (file_.fd() < 0 && !file_.createScratch(wmhost::temporaryFolder()).empty()) return 500;
    // What memory held counts as spooled from here on.
    const uint64_t held = size_;
    // Back to zero so that the held bytes land at offset 0.
    size_ = 0;
    onFile_ = true;
    if (const int e = writeFile(memory_.data(), held); e != 0) return e;
    std::vector<uint8_t>().swap(memory_);
    budget_.giveMemory(memoryTaken_);
    memoryTaken_ = 0;
  }
  return writeFile(data, size);
}

int Spool::writeFile(const void* data, size_t size) {
  if (!budget_.takeSpool(size)) return 413;
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(file_.fd(), p, size, static_cast<off_t>(size_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Only the unwritten part goes back: of 100 bytes taken with 60 written, 40 return here and
      // 60 in clear().
      budget_.giveSpool(size);
      return 500;
    }
    p += n;
    size -= static_cast<size_t>(n);
    size_ += static_cast<uint64_t>(n);
  }
  return 0;
}

void Spool::clear() {
  if (onFile_) {
    budget_.giveSpool(size_);
    // The file stays open, emptied, for the next write() to use.
    [[maybe_unused]] const int r = ::ftruncate(file_.fd(), 0);
  }
  budget_.giveMemory(memoryTaken_);
  memoryTaken_ = 0;
  std::vector<uint8_t>().swap(memory_);
  size_ = 0;
  onFile_ = false;
}

int64_t Spool::readAt(uint64_t offset, void* dest, size_t wanted) const {
  // Also keeps size_ - offset from wrapping.
  if (offset >= size_) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(wanted, size_ - offset));
  if (onFile_) return readFileAt(file_.fd(), offset, dest, n);
  std::memcpy(dest, memory_.data() + offset, n);
  return static_cast<int64_t>(n);
}

}  // namespace wmserver
