#include "cli/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint64_t kLargestDocument = uint64_t{1} << 32;  // a byte past the last 32-bit position
constexpr const char* kTooLarge = "larger than 4 GiB, which the format's 32-bit positions cannot address";

}  // namespace

std::string InputFile::open(const std::string& file) {
  path_ = file;
  if (file == "-") {
    struct stat st;
    if (fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_size) >= kLargestDocument)
      return kTooLarge;
    return copyFrom(STDIN_FILENO);
  }
  struct stat st;
  if (stat(file.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return {};
  if (S_ISREG(st.st_mode)) return static_cast<uint64_t>(st.st_size) >= kLargestDocument ? kTooLarge : "";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "not readable (a device, not a document)";
  if (S_ISSOCK(st.st_mode)) return "not readable (a socket, not a document)";
  if (!S_ISFIFO(st.st_mode)) return "not readable (not a regular file)";
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never
  // come; with it, a FIFO nobody writes to reads as empty. The reads then
  // block as usual, while a writer has it open.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::string error = copyFrom(fd);
  close(fd);
  return error;
}

std::string InputFile::copyFrom(int in) {
  const char* dir = std::getenv("TMPDIR");
  const std::string folder = dir != nullptr && *dir != 0 ? dir : "/tmp";
  if (std::string e = copy_.create(folder + "/wmview-input-XXXXXX"); !e.empty())
    return "cannot create a temporary file (" + e + ")";
  path_ = copy_.path();
  std::vector<char> buf(1 << 16);
  uint64_t copied = 0;
  for (;;) {
    const ssize_t n = read(in, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::string("cannot read it (") + std::strerror(errno) + ")";
    }
    copied += static_cast<uint64_t>(n);
    if (copied >= kLargestDocument) return kTooLarge;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(copy_.fd(), buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return std::string("cannot copy it to a temporary file (") + std::strerror(errno) + ")";
      }
      done += w;
    }
  }
  if (std::string e = copy_.close(); !e.empty()) return "cannot copy it to a temporary file (" + e + ")";
  return {};
}
