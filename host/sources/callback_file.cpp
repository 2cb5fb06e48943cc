#include "host/sources/callback_file.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "host/sources/file_ops.h"

namespace wmhost {

CallbackFile::CallbackFile(std::shared_ptr<FileCallbacks> callbacks, uint64_t limit)
    : ops_{closeOp, readOp, nullptr, seekOp, tellOp, nullptr, openWithoutDirectory},
      callbacks_(std::move(callbacks)),
      limit_(limit) {
  block_.data = std::make_unique<unsigned char[]>(ReadAheadBlock::kSize);
  static_assert(offsetof(CallbackFile, ops_) == 0, "the filter's view of the file must come first");
}

int32_t CallbackFile::closeOp(VwBlockFile* file) {
  delete self(file);
  return 0;
}

bool CallbackFile::fill() {
  block_.start = pos_;
  block_.bytes = 0;
  const int64_t n = callbacks_->readAt(block_.start, block_.data.get(), ReadAheadBlock::kSize);
  if (n < 0 || static_cast<uint64_t>(n) > ReadAheadBlock::kSize) {
    lastError_ = EIO;
    return false;
  }
  block_.bytes = static_cast<size_t>(n);
  if (limit_ != kNoLimit && block_.start + block_.bytes >= limit_) {
    block_.bytes = 0;
    lastError_ = EFBIG;
    return false;
  }
  return true;
}

int32_t CallbackFile::readOp(VwBlockFile* file, void* dest, uint32_t wanted, uint32_t* got) {
  CallbackFile* f = self(file);
  *got = 0;
  try {
    // One call of the caller's read at most: the filter and the host's own
    // walks take a short read as any file's, so a caller that gives a byte
    // at a time is asked once for each byte they read, never for a block
    // around a byte they look at.
    return f->block_.read(
        f->pos_, dest, wanted, got, [f] { return f->fill(); }, 1);
  } catch (const std::bad_alloc&) {
    return f->fail(ENOMEM);
  } catch (...) {
    return f->fail(EIO);
  }
}

int32_t CallbackFile::seekOp(VwBlockFile* file, uint32_t whence, uint32_t offset) {
  CallbackFile* f = self(file);
  uint64_t end = 0;
  if (whence == 2) {
    int64_t size = -1;
    try {
      size = f->callbacks_->size();
    } catch (...) {
      size = -1;
    }
    if (size < 0) return f->fail(EIO);
    end = static_cast<uint64_t>(size);
  }
  return seekFileTo(f->pos_, f->lastError_, whence, offset, end);
}

int32_t CallbackFile::tellOp(VwBlockFile* file, uint32_t* pos) {
  CallbackFile* f = self(file);
  return tellFilePosition(f->pos_, f->lastError_, pos);
}

}  // namespace wmhost
