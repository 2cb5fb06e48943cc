// Paths of any length. The system refuses a path of PATH_MAX bytes or more
// (ENAMETOOLONG) however short each of its names, so the bottom of a deep
// tree (as a hostile archive unpacks) is out of reach of open() and stat().
// Here such a path is taken a piece under PATH_MAX at a time, each piece
// relative to the folder the piece before it opened: it means what the
// system would make of it with no limit, links and all. A path that fits
// costs what it always did.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <utility>

namespace wmhost {

// A descriptor this owns, closed when it goes.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() { reset(); }
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset(int fd = -1);
  // The descriptor, no longer owned.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// A path split as the *at calls take it: `folder` (AT_FDCWD, the caller's
// base, or a folder opened on the way, held here) and `rest`, shorter than
// PATH_MAX, relative to it.
class PathAt {
 public:
  // Resolves all of `path` but its last piece under PATH_MAX, relative to
  // `base`. 0, or the errno of the piece that could not be opened.
  int resolve(int base, const std::string& path);
  int folder() const { return held_.valid() ? held_.get() : base_; }
  const char* rest() const { return rest_.c_str(); }

 private:
  int base_ = -1;
  OwnedFd held_;
  std::string rest_;
};

// openat(), fstatat() and mkdirat() for a path of any length relative to
// `base`: as those calls answer (-1 with errno set on failure).
int openAt(int base, const std::string& path, int flags, mode_t mode = 0);
int statAt(int base, const std::string& path, struct stat& st, int flags = 0);

// The folder that holds `path`'s last name ("." for a bare name, "/" for
// a name at the top), and that name; a path ending in "/" names a folder,
// whose name is then ".".
std::string folderOf(const std::string& path);
std::string lastNameOf(const std::string& path);

// Makes the folder `path` (of any length) relative to `base`, with every
// folder above it that is missing, as mkdir -p makes them: 0 or the errno.
// Costs one lookup of the path when the folder is there, and a call or two
// a folder made.
int makeFolders(int base, const std::string& path, mode_t mode = 0777);

// A path of any length under a name every call that takes a path accepts:
// the path itself when it fits, else /proc/self/fd/N/NAME through its
// folder, opened and held while this lives (so files beside it are found
// beside it too). error() is the errno of a folder that could not be
// opened; path() is then the path as given.
class ShortPath {
 public:
  explicit ShortPath(const std::string& path);
  const std::string& path() const { return path_; }
  int error() const { return error_; }

 private:
  OwnedFd folder_;
  std::string path_;
  int error_ = 0;
};

}  // namespace wmhost
