// What this host's file objects share: how a seek lands, how a position is
// told in the filter's 32 bits, and the open operation of a file object
// that has no directory of its own.
#pragma once

#include <cstdint>
#include <optional>

#include "wmfilter/wmfilter.h"

namespace wmhost {

// Where a seek lands. From the current position (whence 1) or the end
// (whence 2) the offset is a signed distance from `base` (a backward move
// comes as the two's complement of its length); otherwise it counts from
// the start and `base` is not read. Nothing when it lands before the start.
inline std::optional<uint64_t> seekTarget(uint32_t whence, uint32_t offset, uint64_t base) {
  if (whence != 1 && whence != 2) return offset;
  const int64_t to = static_cast<int64_t>(base) + int64_t{static_cast<int32_t>(offset)};
  if (to < 0) return std::nullopt;
  return static_cast<uint64_t>(to);
}

// Stores `pos` for the filter; false when it does not fit in 32 bits.
inline bool tellPosition(uint64_t pos, uint32_t* out) {
  if (pos > UINT32_MAX) return false;
  *out = static_cast<uint32_t>(pos);
  return true;
}

// The open operation of bytes in memory or a caller's stream: a path
// (kind 1) opens as a real file, as the caller named it; a name beside the
// parent (kind 9) is refused, since such a file has no directory to look in.
int32_t openWithoutDirectory(VwBlockFile** out, uint32_t kind, const void* target, uint32_t one);

}  // namespace wmhost
