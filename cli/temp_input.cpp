/*
 * Copies standard input into a uniquely named file under TMPDIR, or /tmp when that is unset or
 * empty, and unlinks it in the destructor.
 */
#include "cli/temp_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

TempInput::~TempInput() {
  if (!path_.empty()) unlink(path_.c_str());
}

std::string TempInput::copyStandardInput() {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/wmview-stdin-XXXXXX";
  // mkstemp writes the chosen name over the X's, so it needs a mutable, null-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  int fd = mkstemp(name.data());
  if (fd < 0) return std::string("cannot create a temporary file (") + std::strerror(errno) + ")";
  // Set before the copying starts, so a copy that fails halfway is still removed.
  path_ = name.data();
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = read(STDIN_FILENO, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // The text is taken before close, which may change errno.
      const std::string why = std::strerror(errno);
      close(fd);
      return "cannot read standard input (" + why + ")";
    }
    // write may take only part of the block, so the rest is offered again.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(fd, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        const std::string why = std::strerror(errno);
        close(fd);
        return "cannot copy standard input (" + why + ")";
      }
      done += w;
    }
  }
  close(fd);
  return {};
}
