#include "host/tool_io/input_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace wmhost {

namespace {

InputStatus kindOf(const struct stat& st) {
  if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) return InputStatus::kOk;
  if (S_ISDIR(st.st_mode)) return InputStatus::kFolder;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return InputStatus::kDevice;
  if (S_ISSOCK(st.st_mode)) return InputStatus::kSocket;
  return InputStatus::kNotRegular;
}

}  // namespace

InputSource::~InputSource() {
  if (owned_) ::close(fd_);
}

InputStatus InputSource::open(const std::string& name, uint64_t tooLargeAt) {
  tooLargeAt_ = tooLargeAt;
  struct stat st;
  if (name == "-") {
    fd_ = STDIN_FILENO;
    stream_ = true;
    if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) >= tooLargeAt)
      return InputStatus::kTooLarge;
    return InputStatus::kOk;
  }
  if (stat(name.c_str(), &st) != 0) {
    error_ = errno;
    return InputStatus::kCannotOpen;
  }
  if (InputStatus kind = kindOf(st); kind != InputStatus::kOk) return kind;
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) >= tooLargeAt) return InputStatus::kTooLarge;
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never
  // come; with it, a FIFO nobody writes to reads as empty. The reads then
  // block as usual, while a writer has it open.
  fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) {
    error_ = errno;
    return InputStatus::kCannotOpen;
  }
  owned_ = true;
  // The name may have been given to something else since it was looked at.
  if (fstat(fd_, &st) != 0) {
    error_ = errno;
    return InputStatus::kCannotOpen;
  }
  if (InputStatus kind = kindOf(st); kind != InputStatus::kOk) return kind;
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) >= tooLargeAt) return InputStatus::kTooLarge;
  stream_ = S_ISFIFO(st.st_mode);
  const int flags = fcntl(fd_, F_GETFL);
  if (flags != -1) fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  return InputStatus::kOk;
}

InputStatus InputSource::readAll(const std::function<bool(const char*, size_t)>& take) {
  std::vector<char> buf(1 << 16);
  uint64_t done = 0;
  for (;;) {
    const ssize_t n = read(fd_, buf.data(), buf.size());
    if (n == 0) return InputStatus::kOk;
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return InputStatus::kReadFailed;
    }
    done += static_cast<uint64_t>(n);
    if (done >= tooLargeAt_) return InputStatus::kTooLarge;
    if (!take(buf.data(), static_cast<size_t>(n))) return InputStatus::kStopped;
  }
}

}  // namespace wmhost
