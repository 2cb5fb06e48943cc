#include "cli/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

InputFile::~InputFile() {
  if (temporary_) unlink(path_.c_str());
}

std::string InputFile::open(const std::string& file) {
  path_ = file;
  if (file == "-") return copyFrom(STDIN_FILENO);
  struct stat st;
  if (stat(file.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISBLK(st.st_mode))
    return {};
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string error = copyFrom(fd);
  close(fd);
  return error;
}

std::string InputFile::copyFrom(int in) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/wmview-input-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  const int fd = mkstemp(name.data());
  if (fd < 0) return std::string("cannot create a temporary file (") + std::strerror(errno) + ")";
  path_ = name.data();
  temporary_ = true;
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t n = read(in, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string why = std::strerror(errno);
      close(fd);
      return "cannot read it (" + why + ")";
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(fd, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        const std::string why = std::strerror(errno);
        close(fd);
        return "cannot copy it to a temporary file (" + why + ")";
      }
      done += w;
    }
  }
  close(fd);
  return {};
}
