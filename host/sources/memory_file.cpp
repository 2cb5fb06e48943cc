/*
 * Serves the filter's calls from a buffer the caller keeps, through a function table whose address
 * is cast back to the object; reads and seeks share one position.
 */
#include "host/sources/memory_file.h"

#include <cerrno>
#include <cstring>

#include "host/sources/file_ops.h"

namespace wmhost {

MemoryFile::MemoryFile(const void* data, size_t size)
    : ops_{closeOp, readOp, nullptr, seekOp, tellOp, nullptr, openWithoutDirectory},
      data_(static_cast<const unsigned char*>(data)),
      size_(size) {
  static_assert(offsetof(MemoryFile, ops_) == 0, "the filter's view of the file must come first");
}

int32_t MemoryFile::closeOp(VwBlockFile* file) {
  // Frees the object, which must come from new, but not the bytes.
  delete self(file);
  return 0;
}

int32_t MemoryFile::readOp(VwBlockFile* file, void* dest, uint32_t wanted, uint32_t* got) {
  MemoryFile* f = self(file);
  *got = 0;
  // A seek may land past the end; the subtraction below would then wrap.
  if (f->pos_ >= f->size_) return 0;
  const uint64_t left = f->size_ - f->pos_;
  const auto n = static_cast<uint32_t>(left < wanted ? left : wanted);
  std::memcpy(dest, f->data_ + f->pos_, n);
  if (f->watcher_ != nullptr && n != 0) f->watcher_->bytesRead(f->pos_, f->data_ + f->pos_, n);
  f->pos_ += n;
  *got = n;
  return 0;
}

int32_t MemoryFile::seekOp(VwBlockFile* file, uint32_t whence, uint32_t offset) {
  MemoryFile* f = self(file);
  // With 100 bytes, whence 2 and offset 0xFFFFFFFC (-4) land at 96.
  return seekFileTo(f->pos_, f->lastError_, whence, offset, f->size_);
}

int32_t MemoryFile::tellOp(VwBlockFile* file, uint32_t* pos) {
  MemoryFile* f = self(file);
  return tellFilePosition(f->pos_, f->lastError_, pos);
}

}  // namespace wmhost
