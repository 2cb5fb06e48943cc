/*
 * Keeps the temporary file's life in step with the object: open() creates it, the caller fills the
 * stream, and commit() renames it. If commit() fails or is never reached, committed_ stays false
 * and the destructor removes the file.
 */
#include "cli/atomic_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

AtomicOutput::~AtomicOutput() {
  if (!temp_.empty() && !committed_) {
    out_.close();
    unlink(temp_.c_str());
  }
}

std::string AtomicOutput::open() {
  std::vector<char> name(path_.begin(), path_.end());
  const char suffix[] = ".wmview-XXXXXX";
  // sizeof counts the terminating NUL, which mkstemp needs to find the end of the name.
  name.insert(name.end(), suffix, suffix + sizeof suffix);
  int fd = mkstemp(name.data());
  if (fd < 0) return std::string("cannot create a file beside it (") + std::strerror(errno) + ")";
  // mkstemp makes the file private; give it the mode a new file would get.
  const mode_t mask = umask(0);
  // umask can be read only by setting it, so the old value goes back at once; 022 gives mode 0644.
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  temp_ = name.data();
  out_.open(temp_, std::ios::binary | std::ios::trunc);
  if (!out_) return "cannot open the temporary output";
  return {};
}

std::string AtomicOutput::commit() {
  out_.flush();
  const bool ok = static_cast<bool>(out_);
  out_.close();
  if (!ok || out_.fail()) return "cannot write the output";
  if (std::rename(temp_.c_str(), path_.c_str()) != 0)
    return std::string("cannot rename the output into place (") + std::strerror(errno) + ")";
  committed_ = true;
  return {};
}
