// A positioned read of a scratch file (a spool, an archive's entry), EINTR
// retried.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace wmserver {

// The count read (0 at the end), or -1.
inline int64_t readFileAt(int fd, uint64_t offset, void* dest, size_t wanted) {
  for (;;) {
    const ssize_t n = ::pread(fd, dest, wanted, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<int64_t>(n);
  }
}

}  // namespace wmserver
