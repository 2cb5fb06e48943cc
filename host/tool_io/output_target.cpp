#include "host/tool_io/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <streambuf>

#include "host/tool_io/long_path.h"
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
  uint64_t written() const { return written_ + static_cast<uint64_t>(pptr() - pbase()); }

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
      written_ += static_cast<uint64_t>(w);
    }
    return true;
  }

  std::vector<char> buffer_;
  int fd_ = -1;
  int error_ = 0;
  uint64_t written_ = 0;
};

std::string because(const char* what, int err) { return std::string(what) + " (" + std::strerror(err) + ")"; }

// The process's umask, read without setting it: umask(0) and back would
// open a moment in which another thread's new folder is writable by all.
mode_t processUmask() {
  static const mode_t mask = [] {
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
      char line[256];
      unsigned value = 0;
      bool found = false;
      while (!found && std::fgets(line, sizeof line, f) != nullptr)
        found = std::sscanf(line, "Umask: %o", &value) == 1;
      std::fclose(f);
      if (found) return static_cast<mode_t>(value);
    }
    const mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return mask;
}

// Only a regular file loses its contents when written: the same device or
// FIFO on both sides (/dev/null, say) is no loss.
std::string sameFileAsInput(const struct stat& st, const std::vector<InputIdentity>& inputs) {
  if (!S_ISREG(st.st_mode)) return {};
  for (const InputIdentity& in : inputs) {
    if (in.device == st.st_dev && in.inode == st.st_ino) return sameFileRefusal(in.name);
  }
  return {};
}

}  // namespace

std::string sameFileRefusal(const std::string& input) {
  return "is the same file as the input " + input + " (refused: it would be overwritten)";
}

std::string checkDescriptor(int fd, const std::vector<InputIdentity>& inputs) {
  struct stat st;
  if (fstat(fd, &st) != 0) return {};
  return sameFileAsInput(st, inputs);
}

std::string checkStandardOutput(const std::vector<InputIdentity>& inputs) {
  return checkDescriptor(STDOUT_FILENO, inputs);
}

std::vector<InputIdentity> identifyInputs(const std::vector<std::string>& names) {
  std::vector<InputIdentity> ids;
  for (const std::string& name : names) {
    struct stat st;
    const int found = name == "-" ? fstat(STDIN_FILENO, &st) : statAt(AT_FDCWD, name, st);
    if (found == 0) ids.push_back(InputIdentity{name == "-" ? "standard input" : name, st.st_dev, st.st_ino});
  }
  return ids;
}

struct WrittenOutput::State {
  TemporaryFile temporary;  // in the output's folder
  std::string finalName;    // its name there
  dev_t device = 0;         // of its file system
};

WrittenOutput::WrittenOutput() = default;
WrittenOutput::~WrittenOutput() = default;
WrittenOutput::WrittenOutput(WrittenOutput&&) noexcept = default;
WrittenOutput& WrittenOutput::operator=(WrittenOutput&&) noexcept = default;

namespace {

// The open folder `folder` (which may be open for lookups alone) opened so
// that it can be synced, or -1.
int syncable(int folder) { return openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// A rename reaches the disk with its folder.
void syncFolder(int folder) {
  const OwnedFd dir(syncable(folder));
  if (dir.valid()) fsync(dir.get());
}

// Syncs each file system once, through one of its open folders: the error
// for each device, or 0.
std::map<dev_t, int> syncFileSystems(const std::vector<std::pair<dev_t, int>>& folders) {
  std::map<dev_t, int> result;
  for (const auto& [device, folder] : folders) {
    if (result.count(device) != 0) continue;
    const OwnedFd dir(syncable(folder));
    result[device] = !dir.valid() || syncfs(dir.get()) != 0 ? errno : 0;
  }
  return result;
}

}  // namespace

std::vector<std::string> OutputPlacer::place(std::vector<WrittenOutput>& outputs) {
  std::vector<std::string> errors(outputs.size());
  std::vector<std::pair<dev_t, int>> folders;
  for (const auto& [device, folder] : unsynced_) folders.emplace_back(device, folder.get());
  for (const WrittenOutput& o : outputs)
    if (o.state_) folders.emplace_back(o.state_->device, o.state_->temporary.folder());
  const std::map<dev_t, int> synced = syncFileSystems(folders);
  unsynced_.clear();
  for (size_t i = 0; i < outputs.size(); ++i) {
    WrittenOutput::State* s = outputs[i].state_.get();
    if (s == nullptr) continue;
    if (const int err = synced.at(s->device); err != 0) {
      errors[i] = because("cannot write", err);
    } else if (std::string e = s->temporary.renameTo(s->finalName); !e.empty()) {
      errors[i] = "cannot put it in place (" + e + ")";
    } else if (unsynced_.count(s->device) == 0) {
      unsynced_.emplace(s->device, OwnedFd(fcntl(s->temporary.folder(), F_DUPFD_CLOEXEC, 0)));
    }
    outputs[i].state_.reset();
  }
  return errors;
}

std::string OutputPlacer::finish() {
  std::vector<std::pair<dev_t, int>> folders;
  for (const auto& [device, folder] : unsynced_) folders.emplace_back(device, folder.get());
  std::string error;
  for (const auto& [device, err] : syncFileSystems(folders))
    if (err != 0 && error.empty()) error = because("cannot sync the outputs' names", err);
  unsynced_.clear();
  return error;
}

struct OutputTarget::State {
  DescriptorBuffer buffer;
  std::ostream stream{&buffer};
  std::unique_ptr<WrittenOutput::State> file;  // for a file replaced whole
  int inPlaceFd = -1;                          // a device or FIFO written directly
  bool toStandardOutput = false;
};

OutputTarget::OutputTarget() : state_(std::make_unique<State>()) {}

OutputTarget::~OutputTarget() {
  if (state_->inPlaceFd >= 0) ::close(state_->inPlaceFd);
}

namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr int kMostLinks = 40;  // as the system follows

// As cp does: a link to nothing is not written through.
constexpr const char* kLinkToNothing = "a symbolic link to a missing file (not written through)";

std::string notFollowed(int err) {
  return err == ENOENT ? kLinkToNothing : because("cannot follow the symbolic link", err);
}

// What the link `name` in `folder` (whose status is `st`) leads to, as the
// system would follow it: `folder` and `name` are moved to the file that is
// no link, its folder held in `held`, and `st` is its status. "" or the
// reason.
std::string followLink(OwnedFd& held, int& folder, std::string& name, struct stat& st) {
  for (int hops = 0; hops < kMostLinks; ++hops) {
    std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
    ssize_t n = 0;
    while ((n = readlinkat(folder, name.c_str(), target.data(), target.size())) >= 0 &&
           static_cast<size_t>(n) == target.size())
      target.resize(target.size() * 2);
    if (n < 0) return notFollowed(errno);
    target.resize(static_cast<size_t>(n));
    // A relative target is read from the link's own folder.
    OwnedFd next(openAt(folder, folderOf(target), kFolderFlags));
    if (!next.valid()) return notFollowed(errno);
    held = std::move(next);
    folder = held.get();
    name = lastNameOf(target);
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return notFollowed(errno);
    if (!S_ISLNK(st.st_mode)) return {};
  }
  return notFollowed(ELOOP);
}

}  // namespace

std::string OutputTarget::open(const std::string& path, const std::vector<InputIdentity>& inputs,
                               bool seenMissing) {
  State& s = *state_;
  struct stat st {};
  if (path == "-") {
    s.toStandardOutput = true;
    if (fstat(STDOUT_FILENO, &st) == 0)
      if (std::string e = sameFileAsInput(st, inputs); !e.empty()) return e;
    s.buffer.attach(STDOUT_FILENO);
    return {};
  }
  // Everything happens in the output's folder, opened once: a path of any
  // length writes as a short one, and the temporary is renamed in the very
  // folder it was made in.
  OwnedFd held(openAt(AT_FDCWD, folderOf(path), kFolderFlags));
  if (!held.valid()) return because(errno == ENOENT ? "cannot write" : "cannot look it up", errno);
  int folder = held.get();
  std::string name = lastNameOf(path);
  if (seenMissing) {
    // Made without a name, it can only take one that is still free, so it
    // needs no look of its own.
    s.file = std::make_unique<WrittenOutput::State>();
    s.file->finalName = name;
    if (s.file->temporary.createUnnamedIn(folder).empty()) {
      if (fchmod(s.file->temporary.fd(), 0666 & ~processUmask()) != 0)
        return because("cannot set its mode", errno);
      s.buffer.attach(s.file->temporary.fd());
      return {};
    }
    s.file.reset();
  }
  bool exists = false;
  if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    exists = true;
    if (S_ISLNK(st.st_mode))
      if (std::string e = followLink(held, folder, name, st); !e.empty()) return e;
  } else if (errno != ENOENT) {
    return because("cannot look it up", errno);
  }

  if (exists)
    if (std::string e = sameFileAsInput(st, inputs); !e.empty()) return e;
  if (exists && S_ISDIR(st.st_mode)) return "is a folder";

  if (exists && !S_ISREG(st.st_mode)) {
    const int fd = openat(folder, name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return because("cannot open it", errno);
    s.inPlaceFd = fd;
    s.buffer.attach(fd);
    return {};
  }

  // A regular file (or a link to one) or a new file: the temporary goes in
  // the folder of the file it replaces, so the rename stays on one file
  // system and a link keeps pointing where it did.
  // The output is made without a name until it is whole, so even a SIGKILL
  // leaves nothing of it: a new file then takes its name at once; one that
  // replaces a file takes a temporary name that is renamed over it. Where
  // the file system has no such files, a named temporary. A short name, so
  // that any name the system accepts for the output works.
  s.file = std::make_unique<WrittenOutput::State>();
  s.file->finalName = name;
  const std::string pattern = ".wmtmp-XXXXXX";
  if (!s.file->temporary.createUnnamedIn(folder, exists ? pattern : "").empty())
    if (std::string e = s.file->temporary.createIn(folder, pattern); !e.empty())
      return "cannot write (" + e + ")";
  const int fd = s.file->temporary.fd();
  if (exists) {
    // Best effort for the owner (only root may give a file away); the mode
    // is the old file's.
    if (st.st_uid != geteuid() || st.st_gid != getegid()) (void)!fchown(fd, st.st_uid, st.st_gid);
    if (fchmod(fd, st.st_mode & 07777) != 0) return because("cannot keep its mode", errno);
  } else {
    if (fchmod(fd, 0666 & ~processUmask()) != 0) return because("cannot set its mode", errno);
  }
  s.buffer.attach(fd);
  return {};
}

std::ostream& OutputTarget::stream() { return state_->stream; }

uint64_t OutputTarget::bytesWritten() const { return state_->buffer.written(); }

std::string OutputTarget::writeError() const {
  const int err = state_->buffer.error();
  return err != 0 ? because("cannot write", err) : std::string();
}

std::string OutputTarget::flushOut() {
  State& s = *state_;
  s.stream.flush();
  if (std::string e = writeError(); !e.empty()) return e;
  if (!s.stream) return "cannot write";
  if (s.inPlaceFd >= 0) {
    const int fd = s.inPlaceFd;
    s.inPlaceFd = -1;
    if (::close(fd) != 0) return because("cannot write", errno);
  }
  return {};
}

std::string OutputTarget::finishWriting(WrittenOutput& written) {
  State& s = *state_;
  if (std::string e = flushOut(); !e.empty()) return e;
  if (!s.file) return {};  // standard output or a device: done
  struct stat st {};
  if (fstat(s.file->temporary.fd(), &st) != 0) return because("cannot write", errno);
  s.file->device = st.st_dev;
  written.state_ = std::move(s.file);
  return {};
}

std::string OutputTarget::commit() {
  State& s = *state_;
  if (std::string e = flushOut(); !e.empty()) return e;
  if (!s.file) return {};
  // One file alone is synced alone, not with its whole file system.
  if (fsync(s.file->temporary.fd()) != 0) return because("cannot write", errno);
  if (std::string e = s.file->temporary.close(); !e.empty()) return "cannot write (" + e + ")";
  if (std::string e = s.file->temporary.renameTo(s.file->finalName); !e.empty())
    return "cannot put it in place (" + e + ")";
  syncFolder(s.file->temporary.folder());
  return {};
}

}  // namespace wmhost
