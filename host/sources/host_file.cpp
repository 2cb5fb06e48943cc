/*
 * Reads regular files through the filter's block operations. Both ways of opening end in
 * openFile(), which checks the descriptor before it builds the object, and the operations find
 * that object again with from(). Seeks only move pos_; reads copy from a 64 KiB buffer that
 * refill() loads with pread at pos_, so the descriptor's own offset plays no part. A failed read,
 * seek or tell leaves its errno in lastError_.
 */
#include "host/sources/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "host/sources/file_ops.h"

namespace wmhost {
namespace {

constexpr uint32_t kMagic = 0x776d6866;  // tells our file objects from others
constexpr size_t kReadAhead = size_t{1} << 16;

}  // namespace

HostFile::HostFile(int fd, std::string path)
    : ops_{closeOp, readOp, nullptr, seekOp, tellOp, nullptr, openOp},
      magic_(kMagic),
      fd_(fd),
      path_(std::move(path)) {
  // from() casts the filter's pointer straight to a HostFile, which holds only while ops_ sits at
  // offset 0.
  static_assert(offsetof(HostFile, ops_) == 0, "the filter's view of the file must come first");
}

HostFile::~HostFile() {
  if (fd_ >= 0) ::close(fd_);
}

HostFile* HostFile::open(const std::string& path, int& err) { return openFile(path, 0, err); }

HostFile* HostFile::openFile(const std::string& path, int extraFlags, int& err) {
  if (path.empty()) {
    err = ENOENT;
    return nullptr;
  }
  // Non-blocking, so that a name a document gives can never make us wait on
  // a FIFO or a device; only regular files are read (the filter seeks).
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extraFlags);
  if (fd < 0) {
    err = errno;
    return nullptr;
  }
  struct stat st;
  // Asks the open descriptor, not the path, so the kind checked is that of the very file that will
  // be read, even if the name now leads elsewhere.
  if (fstat(fd, &st) != 0) {
    err = errno;
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return nullptr;
  }
  // Only the open needed the flag. Failing to clear it does not fail the open.
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  err = 0;
  return new HostFile(fd, path);
}

bool HostFile::isSafeBaseName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 4 keeps the NUL in the set; without it the literal would end there and a
  // name holding a NUL would pass.
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

HostFile* HostFile::openInDirectoryOf(const HostFile& parent, std::string_view name, int& err) {
  if (!isSafeBaseName(name)) {
    err = EACCES;
    return nullptr;
  }
  const std::string::size_type slash = parent.path_.rfind('/');
  // The slash is kept: "docs/a" gives "docs/" and "/a" gives "/". A parent path without one gives
  // an empty string, so the name is looked up in the current directory.
  const std::string dir = slash == std::string::npos ? std::string() : parent.path_.substr(0, slash + 1);
  // A link could lead anywhere: only a file that is itself in the folder
  // opens (ELOOP for a link).
  return openFile(dir + std::string(name), O_NOFOLLOW, err);
}

HostFile* HostFile::from(VwBlockFile* file) {
  if (file == nullptr || file == VW_BAD_BLOCK_FILE) return nullptr;
  auto* self = reinterpret_cast<HostFile*>(file);
  return self->magic_ == kMagic ? self : nullptr;
}

int32_t HostFile::closeOp(VwBlockFile* file) {
  delete from(file);
  return 0;
}

bool HostFile::refill() {
  if (!buffer_) buffer_ = std::make_unique<char[]>(kReadAhead);
  bufferStart_ = pos_;
  // Emptied before the read, so that after a failure no old bytes count as the data at pos_.
  bufferBytes_ = 0;
  for (;;) {
    const ssize_t n = ::pread(fd_, buffer_.get(), kReadAhead, static_cast<off_t>(pos_));
    if (n >= 0) {
      bufferBytes_ = static_cast<size_t>(n);
      return true;
    }
    if (errno != EINTR) {
      lastError_ = errno;
      return false;
    }
  }
}

int32_t HostFile::readOp(VwBlockFile* file, void* dest, uint32_t wanted, uint32_t* got) {
  HostFile* self = from(file);
  *got = 0;
  auto* out = static_cast<char*>(dest);
  while (*got < wanted) {
    // True at first, as an empty buffer covers no position, and again whenever a seek or the
    // copying below has left the buffered range.
    if (self->pos_ < self->bufferStart_ || self->pos_ >= self->bufferStart_ + self->bufferBytes_) {
      if (!self->refill()) return -1;
      if (self->bufferBytes_ == 0) break;  // the end of the file
    }
    const auto at = static_cast<size_t>(self->pos_ - self->bufferStart_);
    size_t n = self->bufferBytes_ - at;
    // A read may span buffers: with 65536 bytes buffered from offset 0, 100 wanted at 65500 takes
    // 36 here, then refills at 65536 and takes the other 64.
    if (n > wanted - *got) n = wanted - *got;
    std::memcpy(out + *got, self->buffer_.get() + at, n);
    *got += static_cast<uint32_t>(n);
    self->pos_ += n;
  }
  return 0;
}

int32_t HostFile::seekOp(VwBlockFile* file, uint32_t whence, uint32_t offset) {
  HostFile* self = from(file);
  uint64_t end = 0;
  // The size is asked for at each seek from the end, so a file that has grown or shrunk since it
  // was opened is measured as it is now.
  if (whence == 2) {
    struct stat st;
    if (fstat(self->fd_, &st) != 0) {
      self->lastError_ = errno;
      return -1;
    }
    end = static_cast<uint64_t>(st.st_size);
  }
  return seekFileTo(self->pos_, self->lastError_, whence, offset, end);
}

int32_t HostFile::tellOp(VwBlockFile* file, uint32_t* pos) {
  HostFile* self = from(file);
  return tellFilePosition(self->pos_, self->lastError_, pos);
}

int32_t HostFile::openOp(VwBlockFile** out, uint32_t kind, const void* target, uint32_t /*one*/) {
  int err = 0;
  HostFile* opened = nullptr;
  if (target == nullptr) return -1;
  if (kind == VW_OPEN_PATH) {
    opened = open(static_cast<const char*>(target), err);
  } else if (kind == VW_OPEN_NAME) {
    const auto* nameSpec = static_cast<const VwBlockNameSpec*>(target);
    const HostFile* parent = from(nameSpec->parent);
    if (parent == nullptr) return -1;
    // The length is bounded by the field, so a name that fills it without a closing NUL is not
    // read past its end.
    const std::string_view name(nameSpec->name, strnlen(nameSpec->name, sizeof nameSpec->name));
    opened = openInDirectoryOf(*parent, name, err);
  }
  // Also reached with an unknown kind, which opens nothing.
  if (opened == nullptr) return -1;
  *out = opened->block();
  return 0;
}

}  // namespace wmhost
