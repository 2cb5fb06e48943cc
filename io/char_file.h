// The buffered character file: a 2048-byte buffer with byte-exact
// positioning in front of a host block file. The byte fetch is in line; the
// refill is the only call on the fetch path.
#pragma once

#include <cstdint>

#include "wmfilter/wmfilter.h"

namespace wmf {
inline constexpr uint32_t kCharBufferSize = 2048;
}

struct VwCharFile {
  int16_t cnt;      // bytes not yet delivered; below 0 once the buffer is used up
  uint32_t bufLen;  // valid bytes in buf
  uint32_t bufPos;  // file offset of buf[0]
  uint8_t buf[wmf::kCharBufferSize];
  const uint8_t* next;  // next byte to deliver, valid while cnt >= 0
  VwBlockFile* block;
};

namespace wmf {

// The next byte as 0 to 255, or -1 at the end of the data. The decrement is
// 16-bit: cnt never wraps, since a refill that finds no data holds it at -1.
[[gnu::always_inline]] inline int16_t vxgetc(VwCharFile* cf) {
  cf->cnt = static_cast<int16_t>(cf->cnt - 1);
  if (cf->cnt >= 0) [[likely]]
    return *cf->next++;
  return vxfilbuf(cf);
}

}  // namespace wmf
