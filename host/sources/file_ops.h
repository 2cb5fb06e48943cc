// What this host's file objects share: how a seek lands, how a position is
// told in the filter's 32 bits, and the open operation of a file object
// that has no directory of its own.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "host/sources/read_watcher.h"
#include "wmfilter/wmfilter.h"

namespace wmhost {

// The seek operation of a file object at `pos`: where it lands from the
// start, from the current position (whence 1) or from `base`, the end
// (whence 2); the offset from either is a signed distance (a backward move
// comes as the two's complement of its length). A seek before the start
// fails with EINVAL and moves nothing.
inline int32_t seekFileTo(uint64_t& pos, int& lastError, uint32_t whence, uint32_t offset, uint64_t base) {
  if (whence != 1 && whence != 2) {
    pos = offset;
    return 0;
  }
  const int64_t to = static_cast<int64_t>(whence == 1 ? pos : base) + int64_t{static_cast<int32_t>(offset)};
  if (to < 0) {
    lastError = EINVAL;
    return -1;
  }
  pos = static_cast<uint64_t>(to);
  return 0;
}

// The tell operation: `pos` in the filter's 32 bits, or EOVERFLOW.
inline int32_t tellFilePosition(uint64_t pos, int& lastError, uint32_t* out) {
  if (pos > UINT32_MAX) {
    lastError = EOVERFLOW;
    return -1;
  }
  *out = static_cast<uint32_t>(pos);
  return 0;
}

// A file object's read-ahead block, so that the filter's small reads cost
// one read of the file per many of them.
struct ReadAheadBlock {
  static constexpr size_t kSize = size_t{1} << 16;
  std::unique_ptr<unsigned char[]> data;
  uint64_t start = 0;  // the file offset of data[0]
  size_t bytes = 0;
  ReadWatcher* watcher = nullptr;  // told every block loaded

  // The read operation from `pos`: copies out of the block, and calls
  // refill() (which loads the block from pos; false on a failure) whenever
  // pos leaves it, at most `refills` times: past them the read comes short,
  // as a file's read may. A refill that loads nothing is the end of the
  // data.
  template <typename Refill>
  int32_t read(uint64_t& pos, void* dest, uint32_t wanted, uint32_t* got, Refill refill,
               uint32_t refills = UINT32_MAX) {
    auto* out = static_cast<unsigned char*>(dest);
    while (*got < wanted) {
      if (pos < start || pos >= start + bytes) {
        if (refills-- == 0) break;
        if (!refill()) return -1;
        if (bytes == 0) break;
        if (watcher != nullptr) watcher->bytesRead(start, data.get(), bytes);
      }
      const auto at = static_cast<size_t>(pos - start);
      size_t n = bytes - at;
      if (n > wanted - *got) n = wanted - *got;
      std::memcpy(out + *got, data.get() + at, n);
      *got += static_cast<uint32_t>(n);
      pos += n;
    }
    return 0;
  }
};

// The open operation of bytes in memory or a caller's stream: a path
// (kind 1) opens as a real file, as the caller named it; a name beside the
// parent (kind 9) is refused, since such a file has no directory to look in.
int32_t openWithoutDirectory(VwBlockFile** out, uint32_t kind, const void* target, uint32_t one);

}  // namespace wmhost
