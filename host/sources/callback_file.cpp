/*
 * Serves the filter's reads, seeks and tells from a caller's read, seek and tell callbacks. The
 * static operations cast the filter's pointer back to the object. pos_ is where the filter stands
 * and callerPos_ where the caller's file stands; a read brings the two together before it asks for
 * bytes.
 */
#include "host/sources/callback_file.h"

#include <cerrno>

#include "host/sources/file_ops.h"

namespace wmhost {

CallbackFile::CallbackFile(std::shared_ptr<FileCallbacks> callbacks)
    : ops_{closeOp, readOp, nullptr, seekOp, tellOp, nullptr, openWithoutDirectory},
      callbacks_(std::move(callbacks)) {
  static_assert(offsetof(CallbackFile, ops_) == 0, "the filter's view of the file must come first");
}

int32_t CallbackFile::closeOp(VwBlockFile* file) {
  delete self(file);
  return 0;
}

int32_t CallbackFile::readOp(VwBlockFile* file, void* dest, uint32_t wanted, uint32_t* got) {
  CallbackFile* f = self(file);
  *got = 0;
  // callerPos_ starts unknown, and fail() makes it unknown again, so the first read and a read
  // after a failure seek first.
  if (f->callerPos_ != f->pos_) {
    if (f->pos_ > INT64_MAX || !f->callbacks_->seek(static_cast<int64_t>(f->pos_), 0)) return f->fail(EIO);
    f->callerPos_ = f->pos_;
  }
  // A caller's read may come short before the end (a pipe, a raw file):
  // ask again until the count is met or the data ends.
  auto* out = static_cast<unsigned char*>(dest);
  while (*got < wanted) {
    const int64_t n = f->callbacks_->read(out + *got, wanted - *got);
    // A count above what was asked for is a failure too: added to *got, it would pass `wanted` and
    // make the next difference wrap.
    if (n < 0 || n > int64_t{wanted - *got}) return f->fail(EIO);
    if (n == 0) break;
    *got += static_cast<uint32_t>(n);
    f->pos_ += static_cast<uint64_t>(n);
    f->callerPos_ = f->pos_;
  }
  return 0;
}

int32_t CallbackFile::seekOp(VwBlockFile* file, uint32_t whence, uint32_t offset) {
  CallbackFile* f = self(file);
  uint64_t end = 0;
  if (whence == 2) {
    const int64_t told = f->callbacks_->seek(0, 2) ? f->callbacks_->tell() : -1;
    if (told < 0) return f->fail(EIO);
    end = static_cast<uint64_t>(told);
    // Finding the end moved the caller's file, so a following read elsewhere has to seek back.
    f->callerPos_ = end;
  }
  return seekFileTo(f->pos_, f->lastError_, whence, offset, end);
}

int32_t CallbackFile::tellOp(VwBlockFile* file, uint32_t* pos) {
  CallbackFile* f = self(file);
  return tellFilePosition(f->pos_, f->lastError_, pos);
}

}  // namespace wmhost
