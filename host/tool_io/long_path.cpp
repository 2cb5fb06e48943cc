#include "host/tool_io/long_path.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>

namespace wmhost {
namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

}  // namespace

void OwnedFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int PathAt::resolve(int base, const std::string& path) {
  base_ = base;
  held_.reset();
  size_t pos = 0;
  while (path.size() - pos >= PATH_MAX) {
    // The longest piece that fits and ends at a separator.
    const size_t cut = path.rfind('/', pos + PATH_MAX - 2);
    if (cut == std::string::npos || cut < pos) return ENAMETOOLONG;
    if (cut == pos) {
      if (pos != 0) {
        ++pos;  // "//"
        continue;
      }
    }
    const std::string piece = cut == 0 ? "/" : path.substr(pos, cut - pos);
    const int fd = openat(folder(), piece.c_str(), kFolderFlags);
    if (fd < 0) return errno;
    held_.reset(fd);
    pos = cut + 1;
  }
  rest_ = pos < path.size() ? path.substr(pos) : ".";
  return 0;
}

int openAt(int base, const std::string& path, int flags, mode_t mode) {
  PathAt at;
  if (const int err = at.resolve(base, path); err != 0) {
    errno = err;
    return -1;
  }
  return openat(at.folder(), at.rest(), flags, mode);
}

int statAt(int base, const std::string& path, struct stat& st, int flags) {
  PathAt at;
  if (const int err = at.resolve(base, path); err != 0) {
    errno = err;
    return -1;
  }
  return fstatat(at.folder(), at.rest(), &st, flags);
}

std::string folderOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string lastNameOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return path;
  return slash + 1 < path.size() ? path.substr(slash + 1) : ".";
}

namespace {

// The folder `name` in `folder`, made when it is missing.
int openOrMake(int folder, const char* name, mode_t mode) {
  int fd = openat(folder, name, kFolderFlags);
  if (fd >= 0 || errno != ENOENT) return fd;
  // Another thread may make it meanwhile: that one serves as well.
  if (mkdirat(folder, name, mode) != 0 && errno != EEXIST) return -1;
  return openat(folder, name, kFolderFlags);
}

}  // namespace

namespace {

// makeFolders' work: the folder opened, or -1 with errno.
int openMakingFolders(int base, const std::string& path, mode_t mode) {
  int fd = openAt(base, path, kFolderFlags);
  if (fd >= 0 || errno != ENOENT) return fd;
  // Most often only the last folder is missing, and the look at its parent
  // costs one lookup however deep it is.
  const std::string name = lastNameOf(path);
  if (name != "." && name != "..") {
    OwnedFd parent(openAt(base, folderOf(path), kFolderFlags));
    if (parent.valid()) return openOrMake(parent.get(), name.c_str(), mode);
    if (errno != ENOENT) return -1;
  }
  // Else folder after folder from the top: a call or two each, so a whole
  // new chain costs what its depth does.
  OwnedFd at;
  size_t pos = 0;
  if (!path.empty() && path[0] == '/') {
    at.reset(::open("/", kFolderFlags));
    if (!at.valid()) return -1;
    pos = 1;
  }
  bool any = false;
  while (pos < path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    if (end > pos) {
      const std::string piece = path.substr(pos, end - pos);
      const int next = openOrMake(at.valid() ? at.get() : base, piece.c_str(), mode);
      if (next < 0) return -1;
      at.reset(next);
      any = true;
    }
    pos = end + 1;
  }
  if (!any) return openAt(base, path, kFolderFlags);
  return at.release();
}

}  // namespace

int makeFolders(int base, const std::string& path, mode_t mode) {
  const OwnedFd made(openMakingFolders(base, path, mode));
  return made.valid() ? 0 : errno;
}

ShortPath::ShortPath(const std::string& path) : path_(path) {
  if (path.size() < PATH_MAX) return;
  // The name through the folder's descriptor needs /proc.
  static const bool proc = access("/proc/self/fd", X_OK) == 0;
  if (!proc) {
    error_ = ENAMETOOLONG;
    return;
  }
  folder_.reset(openAt(AT_FDCWD, folderOf(path), kFolderFlags));
  if (!folder_.valid()) {
    error_ = errno;
    return;
  }
  path_ = "/proc/self/fd/" + std::to_string(folder_.get()) + "/" + lastNameOf(path);
}

}  // namespace wmhost
