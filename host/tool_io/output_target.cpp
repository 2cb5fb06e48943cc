#include "host/tool_io/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <streambuf>

#include "host/tool_io/temporary_file.h"

namespace wmhost {
namespace {

// A stream buffer over a file descriptor that keeps the errno of the first
// failed write, so the error can be named.
class DescriptorBuffer : public std::streambuf {
 public:
  DescriptorBuffer() : buffer_(kSize) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
  void attach(int fd) { fd_ = fd; }
  int error() const { return error_; }

 protected:
  int_type overflow(int_type ch) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }
  int sync() override { return drain() ? 0 : -1; }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n >= static_cast<std::streamsize>(buffer_.size())) {
      // Large writes skip the buffer.
      if (!drain() || !writeAll(s, static_cast<size_t>(n))) return 0;
      return n;
    }
    return std::streambuf::xsputn(s, n);
  }

 private:
  static constexpr size_t kSize = size_t{1} << 16;

  bool drain() {
    const size_t n = static_cast<size_t>(pptr() - pbase());
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return writeAll(buffer_.data(), n);
  }
  bool writeAll(const char* s, size_t n) {
    if (error_ != 0) return false;
    while (n > 0) {
      const ssize_t w = ::write(fd_, s, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        return false;
      }
      s += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }

  std::vector<char> buffer_;
  int fd_ = -1;
  int error_ = 0;
};

std::string folderOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string because(const char* what, int err) { return std::string(what) + " (" + std::strerror(err) + ")"; }

// Only a regular file loses its contents when written: the same device or
// FIFO on both sides (/dev/null, say) is no loss.
std::string sameFileAsInput(const struct stat& st, const std::vector<InputIdentity>& inputs) {
  if (!S_ISREG(st.st_mode)) return {};
  for (const InputIdentity& in : inputs) {
    if (in.device == st.st_dev && in.inode == st.st_ino)
      return "is the same file as the input " + in.name + " (refused: it would be overwritten)";
  }
  return {};
}

}  // namespace

std::string checkStandardOutput(const std::vector<InputIdentity>& inputs) {
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) != 0) return {};
  return sameFileAsInput(st, inputs);
}

std::vector<InputIdentity> identifyInputs(const std::vector<std::string>& names) {
  std::vector<InputIdentity> ids;
  for (const std::string& name : names) {
    struct stat st;
    const int found = name == "-" ? fstat(STDIN_FILENO, &st) : stat(name.c_str(), &st);
    if (found == 0) ids.push_back(InputIdentity{name == "-" ? "standard input" : name, st.st_dev, st.st_ino});
  }
  return ids;
}

struct OutputTarget::State {
  DescriptorBuffer buffer;
  std::ostream stream{&buffer};
  TemporaryFile temporary;  // for a file replaced whole
  std::string finalPath;    // where the temporary goes; "" when written in place
  int inPlaceFd = -1;       // a device or FIFO written directly
  bool toStandardOutput = false;
};

OutputTarget::OutputTarget() : state_(std::make_unique<State>()) {}

OutputTarget::~OutputTarget() {
  if (state_->inPlaceFd >= 0) ::close(state_->inPlaceFd);
}

std::string OutputTarget::open(const std::string& path, const std::vector<InputIdentity>& inputs) {
  State& s = *state_;
  struct stat st {};
  bool exists = false;
  if (path == "-") {
    s.toStandardOutput = true;
    exists = fstat(STDOUT_FILENO, &st) == 0;
  } else if (lstat(path.c_str(), &st) == 0) {
    exists = true;
    if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0) {
      // As cp does: a link to nothing is not written through.
      return errno == ENOENT ? "a symbolic link to a missing file (not written through)"
                             : because("cannot follow the symbolic link", errno);
    }
  } else if (errno != ENOENT) {
    return because("cannot look it up", errno);
  }

  if (exists)
    if (std::string e = sameFileAsInput(st, inputs); !e.empty()) return e;
  if (s.toStandardOutput) {
    s.buffer.attach(STDOUT_FILENO);
    return {};
  }
  if (exists && S_ISDIR(st.st_mode)) return "is a folder";

  if (exists && !S_ISREG(st.st_mode)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return because("cannot open it", errno);
    s.inPlaceFd = fd;
    s.buffer.attach(fd);
    return {};
  }

  // A regular file (or a link to one) or a new file: the temporary goes in
  // the folder of the file it replaces, so the rename stays on one file
  // system and a link keeps pointing where it did.
  s.finalPath = path;
  if (exists) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) return because("cannot resolve it", errno);
    s.finalPath = resolved;
  }
  // Unnamed where it can be, so that even a killed run leaves nothing; its
  // name at the end is short, so that any name the system accepts for the
  // output works.
  if (std::string e = s.temporary.createUnnamed(folderOf(s.finalPath), ".wmtmp-XXXXXX"); !e.empty())
    return "cannot write (" + e + ")";
  const int fd = s.temporary.fd();
  if (exists) {
    // Best effort for the owner (only root may give a file away); the mode
    // is the old file's.
    if (st.st_uid != geteuid() || st.st_gid != getegid()) (void)!fchown(fd, st.st_uid, st.st_gid);
    if (fchmod(fd, st.st_mode & 07777) != 0) return because("cannot keep its mode", errno);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) return because("cannot set its mode", errno);
  }
  s.buffer.attach(fd);
  return {};
}

std::ostream& OutputTarget::stream() { return state_->stream; }

std::string OutputTarget::writeError() const {
  const int err = state_->buffer.error();
  return err != 0 ? because("cannot write", err) : std::string();
}

std::string OutputTarget::commit() {
  State& s = *state_;
  s.stream.flush();
  if (std::string e = writeError(); !e.empty()) return e;
  if (!s.stream) return "cannot write";
  if (s.inPlaceFd >= 0) {
    const int fd = s.inPlaceFd;
    s.inPlaceFd = -1;
    if (::close(fd) != 0) return because("cannot write", errno);
    return {};
  }
  if (s.finalPath.empty()) return {};  // standard output
  if (fsync(s.temporary.fd()) != 0) return because("cannot write", errno);
  if (std::string e = s.temporary.close(); !e.empty()) return "cannot write (" + e + ")";
  if (std::string e = s.temporary.renameTo(s.finalPath); !e.empty())
    return "cannot put it in place (" + e + ")";
  // The rename itself reaches the disk with its folder.
  const int dir = ::open(folderOf(s.finalPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace wmhost
