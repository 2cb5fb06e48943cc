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

// What a look-ahead found in a stretch of the file: the positions of the
// bytes it looks for, in order. Kept with the file it read, so that a later
// look-ahead over the same bytes takes them from here instead of reading
// them again.
inline constexpr uint32_t kLookAheadMemoEntries = 4096;
inline constexpr uint32_t kLookAheadPatternBits = 128;
struct LookAheadMemo {
  uint32_t valid;  // 0: nothing known
  uint32_t from;   // the stretch known: [from, to)
  uint32_t to;
  uint32_t endsAtStop;  // nonzero: a stop byte stands at `to`
  uint32_t first;       // the entries of the stretch: [first, count)
  uint32_t count;
  uint32_t pos[kLookAheadMemoEntries];
  uint8_t byte[kLookAheadMemoEntries];
  // Which of the first entries from `first` on are of the reader's chosen
  // kind, one bit each (bit r for entry first + r), for up to 128 of them.
  uint64_t pattern[2];
  uint32_t patternCount;
};
}  // namespace wmf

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
  wmf::LookAheadMemo memo;  // the reader's, not the buffer's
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

// The last fetch found no data: every further fetch asks the host again at
// the same place and, as long as the data ends there, returns -1 and
// changes nothing but cnt, which a refill holds at -1. A routine that only
// passes bytes over can stop asking there.
inline bool at_end_of_data(const VwCharFile* cf) { return cf->cnt < 0; }

// The look-ahead's memo of this file.
inline LookAheadMemo& look_ahead_memo(VwCharFile* cf) { return cf->memo; }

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
// takes it from there, and keeps the block it leaves in its place. A block
// of any length the host delivered serves: the bytes after it are read from
// the host when reading reaches them, as they would be after the block had
// been read again.
inline bool next_block_kept(const VwCharFile* cf) {
  return cf->keptAhead != 0 && cf->keptLen != 0 && cf->keptPos == cf->bufPos + cf->bufLen;
}

// A look-ahead that is about to leave the buffer (the next fetch refills,
// or it seeks elsewhere) keeps the block it leaves.
inline void keep_block(VwCharFile* cf) {
  cf->keptPos = cf->bufPos;
  cf->keptLen = cf->bufLen;
  cf->keptAhead = 0;
  std::memcpy(cf->kept, cf->buf, cf->bufLen);
}

// The buffer and the kept block change places, and reading goes on at
// `pos`, which the block now in the buffer holds. `keptAhead` says whether
// the block that leaves the buffer lies ahead of where reading goes on.
inline void swap_with_kept(VwCharFile* cf, uint32_t pos, uint32_t keptAhead) {
  std::swap_ranges(cf->buf, cf->buf + std::max(cf->bufLen, cf->keptLen), cf->kept);
  const uint32_t keptPos = cf->keptPos;
  const uint32_t keptLen = cf->keptLen;
  cf->keptPos = cf->bufPos;
  cf->keptLen = cf->bufLen;
  cf->keptAhead = keptAhead;
  cf->bufPos = keptPos;
  cf->bufLen = keptLen;
  const uint32_t offset = pos - keptPos;
  cf->cnt = static_cast<int16_t>(keptLen - offset);
  cf->next = cf->buf + offset;
}

// The bytes from `pos` on that the buffer or the kept block holds, and how
// many of them there are; null when neither holds `pos`. Makes no host
// call and changes nothing, so a look-ahead can read through it without
// moving the file.
inline const uint8_t* held_bytes(const VwCharFile* cf, uint32_t pos, uint32_t& count) {
  if (pos >= cf->bufPos && pos - cf->bufPos < cf->bufLen) {
    count = cf->bufLen - (pos - cf->bufPos);
    return cf->buf + (pos - cf->bufPos);
  }
  if (cf->keptLen != 0 && pos >= cf->keptPos && pos - cf->keptPos < cf->keptLen) {
    count = cf->keptLen - (pos - cf->keptPos);
    return cf->kept + (pos - cf->keptPos);
  }
  count = 0;
  return nullptr;
}

// A look-ahead goes on at `pos`, at or after where it stands: from the
// buffer, or from the block an earlier look-ahead read, else by
// VwCharSeek. Answers whether the block it left is kept, which it is
// whenever it left the buffer.
inline bool look_ahead_to(VwCharFile* cf, uint32_t pos) {
  if (pos >= cf->bufPos && pos - cf->bufPos < cf->bufLen) {
    const uint32_t offset = pos - cf->bufPos;
    cf->cnt = static_cast<int16_t>(cf->bufLen - offset);
    cf->next = cf->buf + offset;
    return false;
  }
  // The kept block is one an earlier look-ahead read when keptAhead is set,
  // whether or not it follows the buffer.
  if (cf->keptAhead != 0 && pos >= cf->keptPos && pos - cf->keptPos < cf->keptLen) {
    swap_with_kept(cf, pos, 0);
    return true;
  }
  keep_block(cf);
  // Right after the buffer: the next fetch refills there, as after a seek,
  // and the refill's own check of the host file's position stands for the
  // seek's host call.
  if (pos == uint64_t{cf->bufPos} + cf->bufLen) {
    cf->keptAhead = 0;
    cf->cnt = 0;
    cf->next = cf->buf + cf->bufLen;
    return true;
  }
  VwCharSeek(cf, pos, 0);
  return true;
}

// Back to `pos` after a look-ahead: from the buffer, or from the kept block
// with no host read, else by VwCharSeek. The bytes delivered from there on
// are the same either way; the kept block only saves reading it again.
inline void return_after_look_ahead(VwCharFile* cf, uint32_t pos) {
  const bool inBuffer = pos >= cf->bufPos && pos - cf->bufPos < cf->bufLen;
  if (!inBuffer && cf->keptLen != 0 && pos >= cf->keptPos && pos - cf->keptPos < cf->keptLen) {
    swap_with_kept(cf, pos, 1);
    // The host file stays where the look-ahead left it: the next refill
    // that asks the host puts it where the buffer continues.
    return;
  }
  cf->keptLen = 0;
  // When the buffer does not hold `pos` either (the look-ahead began where
  // the buffer ended), the block the look-ahead stands in is kept, so that
  // the next look-ahead can go on in it.
  const bool keepAhead = cf->bufLen != 0 && cf->bufPos > pos;
  if (keepAhead) keep_block(cf);
  VwCharSeek(cf, pos, 0);
  if (keepAhead) cf->keptAhead = 1;
}

}  // namespace wmf
