#include "cli/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "host/tool_io/long_path.h"

using wmhost::OwnedFd;

namespace {

// A link put in place of a folder while it is walked is not followed.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string cannotRead(int err) { return std::string("cannot read the folder (") + std::strerror(err) + ")"; }

struct Entry {
  std::string name;
  bool folder = false;
  bool linkToFolder = false;
};

// A folder being walked.
struct Frame {
  OwnedFd fd;  // none while let go
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<Entry> left;  // the names still to visit, the next one last
  size_t pathLength = 0;    // of the walk's path while in this folder
};

class Walker {
 public:
  explicit Walker(std::vector<WalkedFile>& found) : found_(found) {}

  std::string run(const std::string& folder) {
    path_ = folder;
    Frame top;
    top.fd.reset(wmhost::openAt(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top.fd.valid()) return walkFailed(errno);
    if (const int err = enter(top); err != 0) return walkFailed(err);
    above_.insert({top.device, top.inode});
    stack_.push_back(std::move(top));
    open_ = 1;
    while (!stack_.empty()) {
      Frame& at = stack_.back();
      if (at.left.empty()) {
        leave();
        continue;
      }
      Entry next = std::move(at.left.back());
      at.left.pop_back();
      const size_t length = path_.size();
      if (path_.back() != '/') path_ += '/';
      path_ += next.name;
      if (!next.folder) {
        found_.push_back({path_, {}, next.linkToFolder});
        path_.resize(length);
      } else if (!descend(next.name)) {
        path_.resize(length);
      }
    }
    return {};
  }

 private:
  static std::string walkFailed(int err) {
    return std::string("cannot walk the folder (") + std::strerror(err) + ")";
  }

  // Notes the folder open in `frame` and lists it: 0 or the errno.
  int enter(Frame& frame) {
    struct stat st;
    if (fstat(frame.fd.get(), &st) != 0) return errno;
    frame.device = st.st_dev;
    frame.inode = st.st_ino;
    frame.pathLength = path_.size();
    return list(frame);
  }

  // Opens the folder `name` in the deepest one and walks into it; false
  // when it was reported instead.
  bool descend(const std::string& name) {
    if (open_ >= kWalkOpenFolders) letOneGo();
    Frame child;
    child.fd.reset(withRoom([&] { return openat(stack_.back().fd.get(), name.c_str(), kFolderFlags); }));
    if (!child.fd.valid()) {
      found_.push_back({path_, cannotRead(errno)});
      return false;
    }
    ++open_;
    const int err = enter(child);
    if (err == 0 && above_.count({child.device, child.inode}) != 0) {
      // Only a mount can put a folder inside itself; its tree is walked once.
      found_.push_back({path_, "cannot read the folder (it is one of the folders above it: a loop)"});
      --open_;
      return false;
    }
    if (err != 0) {
      // What was listed is walked all the same.
      found_.push_back({path_, cannotRead(err)});
      if (child.left.empty()) {
        --open_;
        return false;
      }
    }
    above_.insert({child.device, child.inode});
    stack_.push_back(std::move(child));
    return true;
  }

  // Done with the deepest folder: back to the one above it, opened again
  // if it was let go.
  void leave() {
    Frame& done = stack_.back();
    if (stack_.size() > 1 && !stack_[stack_.size() - 2].fd.valid()) reopenParent();
    if (done.fd.valid()) --open_;
    above_.erase({done.device, done.inode});
    stack_.pop_back();
    if (!stack_.empty()) path_.resize(stack_.back().pathLength);
  }

  // The folder above the deepest one, let go earlier, opened again: as the
  // deepest one's "..", else by its path from the nearest folder above it
  // still open. When neither is the folder walked before, it has moved: the
  // names it has left are not read.
  void reopenParent() {
    const size_t at = stack_.size() - 2;
    Frame& parent = stack_[at];
    const int child = stack_.back().fd.get();
    if (child >= 0) {
      parent.fd.reset(withRoom([&] { return openat(child, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
      if (!isFrame(parent)) parent.fd.reset();
    }
    if (!parent.fd.valid()) {
      size_t base = at;
      while (base > 0 && !stack_[--base].fd.valid()) {
      }
      size_t from = stack_[base].pathLength;
      if (from < parent.pathLength && path_[from] == '/') ++from;
      const std::string relative = path_.substr(from, parent.pathLength - from);
      parent.fd.reset(
          withRoom([&] { return wmhost::openAt(stack_[base].fd.get(), relative, kFolderFlags); }));
      if (!isFrame(parent)) parent.fd.reset();
    }
    if (!parent.fd.valid()) {
      if (!parent.left.empty()) found_.push_back({path_.substr(0, parent.pathLength), kMoved});
      parent.left.clear();
      return;
    }
    ++open_;
    firstOpen_ = std::min(firstOpen_, at);
  }

  static constexpr const char* kMoved = "cannot read the folder (it was moved while it was walked)";

  static bool isFrame(const Frame& f) {
    struct stat st;
    return f.fd.valid() && fstat(f.fd.get(), &st) == 0 && st.st_dev == f.device && st.st_ino == f.inode;
  }

  // Lets go of the descriptor of the shallowest folder that holds one,
  // but the top one and the deepest; false when there is none.
  bool letOneGo() {
    firstOpen_ = std::max<size_t>(firstOpen_, 1);
    while (firstOpen_ + 1 < stack_.size() && !stack_[firstOpen_].fd.valid()) ++firstOpen_;
    if (firstOpen_ + 1 >= stack_.size()) return false;
    stack_[firstOpen_++].fd.reset();
    --open_;
    return true;
  }

  // `openFd()`, tried again while the process has no descriptor left and
  // one of the walk's can be let go.
  template <typename Open>
  int withRoom(Open openFd) {
    for (;;) {
      const int fd = openFd();
      if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
      const int err = errno;
      if (!letOneGo()) {
        errno = err;
        return -1;
      }
    }
  }

  // The names in the folder open in `frame`, folders and files, sorted; a
  // link is a file unless it leads to a folder, which is not followed.
  int list(Frame& frame) {
    const int fd = frame.fd.get();
    DIR* dir = nullptr;
    {
      const int copy = withRoom([&] { return fcntl(fd, F_DUPFD_CLOEXEC, 0); });
      if (copy < 0) return errno;
      dir = fdopendir(copy);
      if (dir == nullptr) {
        const int err = errno;
        ::close(copy);
        return err;
      }
    }
    int err = 0;
    for (;;) {
      errno = 0;
      const dirent* e = readdir(dir);
      if (e == nullptr) {
        err = errno;
        break;
      }
      const char* name = e->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      bool folder = e->d_type == DT_DIR;
      bool linkToFolder = false;
      if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
          folder = S_ISDIR(st.st_mode);
          linkToFolder = S_ISLNK(st.st_mode) && fstatat(fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
      }
      frame.left.push_back({name, folder, linkToFolder});
    }
    closedir(dir);
    std::sort(frame.left.begin(), frame.left.end(),
              [](const Entry& a, const Entry& b) { return a.name > b.name; });
    return err;
  }

  std::vector<WalkedFile>& found_;
  std::vector<Frame> stack_;
  std::set<std::pair<dev_t, ino_t>> above_;  // the folders in the stack
  std::string path_;
  size_t open_ = 0;       // frames holding a descriptor
  size_t firstOpen_ = 1;  // no frame between the top one and this holds one
};

}  // namespace

std::string walkTree(const std::string& folder, std::vector<WalkedFile>& found) {
  return Walker(found).run(folder);
}
