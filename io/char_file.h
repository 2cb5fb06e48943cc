// The buffered character file: a 2048-byte buffer with byte-exact
// positioning in front of a host block file. The byte fetch is in line; the
// refill is the only call on the fetch path.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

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
  // Not part of the buffer's bookkeeping: a copy of the block a look-ahead
  // stepped out of, so that stepping back into it needs no host read; once
  // back, the block the look-ahead read, so that the next refill needs none.
  uint32_t keptPos;
  uint32_t keptLen;    // 0: nothing kept
  uint32_t keptAhead;  // nonzero: the kept block is the one after the buffer
  uint8_t kept[wmf::kCharBufferSize];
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

// Bytes the buffer delivers before a fetch refills: each of them is a plain
// step through the buffer. 0 when the next fetch refills.
inline int32_t bytes_buffered(const VwCharFile* cf) { return cf->cnt > 0 ? cf->cnt : 0; }

// The first of those bytes; valid only while bytes_buffered is not 0.
inline const uint8_t* buffered_bytes(const VwCharFile* cf) { return cf->next; }

// Takes `count` of those bytes (at most bytes_buffered), as that many
// fetches would.
inline void take_buffered(VwCharFile* cf, int32_t count) {
  cf->next += count;
  cf->cnt = static_cast<int16_t>(cf->cnt - count);
}

// The block after the buffer is kept already: the refill that reaches it
// takes it from there, and keeps the block it leaves in its place.
inline bool next_block_kept(const VwCharFile* cf) {
  return cf->keptAhead != 0 && cf->keptLen == kCharBufferSize && cf->keptPos == cf->bufPos + cf->bufLen;
}

// A look-ahead that is about to leave the buffer (the next fetch refills,
// or it seeks elsewhere) keeps the block it leaves.
inline void keep_block(VwCharFile* cf) {
  cf->keptPos = cf->bufPos;
  cf->keptLen = cf->bufLen;
  cf->keptAhead = 0;
  std::memcpy(cf->kept, cf->buf, cf->bufLen);
}

// Back to `pos` after a look-ahead: from the buffer, or from the kept block
// with no host read, else by VwCharSeek. The bytes delivered from there on
// are the same either way; the kept block only saves reading it again.
inline void return_after_look_ahead(VwCharFile* cf, uint32_t pos) {
  const uint32_t keptLen = cf->keptLen;
  cf->keptLen = 0;
  const bool inBuffer = pos >= cf->bufPos && pos - cf->bufPos < cf->bufLen;
  if (!inBuffer && keptLen != 0 && pos >= cf->keptPos && pos - cf->keptPos < keptLen) {
    // The buffer and the kept block change places.
    std::swap_ranges(cf->buf, cf->buf + wmf::kCharBufferSize, cf->kept);
    const uint32_t backPos = cf->keptPos;
    cf->keptPos = cf->bufPos;
    cf->keptLen = cf->bufLen;
    cf->keptAhead = 1;
    cf->bufPos = backPos;
    cf->bufLen = keptLen;
    const uint32_t offset = pos - cf->bufPos;
    cf->cnt = static_cast<int16_t>(keptLen - offset);
    cf->next = cf->buf + offset;
    // Put the host file where the next host read will be. Should this seek
    // fail, that refill finds the host file elsewhere and seeks itself.
    const uint32_t hostNext = next_block_kept(cf) ? cf->keptPos + cf->keptLen : cf->bufPos + cf->bufLen;
    cf->block->seek(cf->block, 0, hostNext);
    return;
  }
  VwCharSeek(cf, pos, 0);
}

}  // namespace wmf
