// The decimal tab: at the first byte 8 of a line, a look-ahead over the
// rest of the line marks each stop a byte 8 reaches, so that the host can
// align it on its alignment character.
#include <algorithm>
#include <cstring>

#include "filter/output_routines.h"
#include "format/codes.h"
#include "reader/reader.h"
#include "reader/record.h"

namespace wmf {
namespace {

// The look-ahead ends at a 13, the end of the data, or after this many
// bytes: a line of tabs with no 13 must not make every tab rescan the file.
inline constexpr uint32_t kLookAheadLimit = 2048;
inline constexpr int kMarkableStops = kDecimalTabBitBytes * 8;
inline constexpr int16_t kLineEnd = wmformat::kParagraphEnd;

void next_stop(VwSaveData& save) {
  if (save.tabIndex < INT16_MAX) ++save.tabIndex;
}

// Marks stop tabIndex; answers whether it was new.
bool mark_stop(VwSaveData& save) {
  const int stop = save.tabIndex;
  if (stop < 0 || stop >= kMarkableStops) return false;
  uint8_t& bits = save.decimalTabBits[stop / 8];
  const auto bit = static_cast<uint8_t>(1u << (stop % 8));
  if (bits & bit) return false;
  bits |= bit;
  return true;
}

// The memo's pattern: a 128-bit set, bit r for entry first + r being a
// byte 8.
void pattern_drop(LookAheadMemo& memo, uint32_t k) {
  uint64_t& lo = memo.pattern[0];
  uint64_t& hi = memo.pattern[1];
  if (k >= 128) {
    lo = hi = 0;
  } else if (k >= 64) {
    lo = hi >> (k - 64);
    hi = 0;
  } else if (k > 0) {
    lo = (lo >> k) | (hi << (64 - k));
    hi >>= k;
  }
  memo.patternCount = memo.patternCount > k ? memo.patternCount - k : 0;
}

void pattern_add(LookAheadMemo& memo, uint32_t rank, bool decimal) {
  if (decimal) memo.pattern[rank / 64] |= uint64_t{1} << (rank % 64);
  memo.patternCount = rank + 1;
}

// Entries from `first` on that the pattern has no bit for yet get one.
void pattern_fill(LookAheadMemo& memo) {
  while (memo.patternCount < kLookAheadPatternBits && memo.first + memo.patternCount < memo.count)
    pattern_add(memo, memo.patternCount, memo.byte[memo.first + memo.patternCount] == wmformat::kDecimalTab);
}

// The first `m` bits of the pattern, moved up by `shift` (m + shift at
// most 104), as the 13 bytes of decimalTabBits would hold them.
struct Marks {
  uint64_t lo, hi;
  uint8_t byte(uint32_t q) const { return static_cast<uint8_t>(q < 8 ? lo >> (8 * q) : hi >> (8 * q - 64)); }
};

Marks pattern_marks(const LookAheadMemo& memo, uint32_t m, uint32_t shift) {
  uint64_t lo = memo.pattern[0];
  uint64_t hi = memo.pattern[1];
  if (m < 64) {
    lo &= m == 0 ? 0 : ~uint64_t{0} >> (64 - m);
    hi = 0;
  } else if (m < 128) {
    hi &= m == 64 ? 0 : ~uint64_t{0} >> (128 - m);
  }
  if (shift >= 64) return {0, lo << (shift - 64)};
  if (shift == 0) return {lo, hi};
  return {lo << shift, (hi << shift) | (lo >> (64 - shift))};
}

// Where the look-ahead from `resume` ends, with the tabs before that end in
// the file's memo. The memo keeps what earlier look-aheads found: a stretch
// it knows is not read again, and one that ended at the limit is only read
// on from where it ended. So a run of lines with no 13 costs each byte one
// read, however many look-aheads pass over it.
// Where the data ended (or a host read failed) the memo ends too, and the
// next look-ahead that gets there tries to read on: a file that grew, or a
// host that reads again, gives what a look-ahead from the start would.
uint32_t look_ahead(VwCharFile* cf, uint32_t resume) {
  LookAheadMemo& memo = look_ahead_memo(cf);
  // The bytes looked at are the byte 8's own and the next limit - 1.
  const auto limitEnd =
      static_cast<uint32_t>(std::min<uint64_t>(uint64_t{resume} + kLookAheadLimit - 1, 0xFFFFFFFFu));
  if (memo.valid != 0 && memo.from <= resume && resume <= memo.to) {
    const uint32_t was = memo.first;
    while (memo.first < memo.count && memo.pos[memo.first] < resume) ++memo.first;
    pattern_drop(memo, memo.first - was);
    pattern_fill(memo);
    memo.from = resume;
    if (memo.endsAtStop != 0 || memo.to >= limitEnd) return std::min(memo.to, limitEnd);
  } else {
    memo.valid = 1;
    memo.from = memo.to = resume;
    memo.endsAtStop = 0;
    memo.first = memo.count = 0;
    memo.pattern[0] = memo.pattern[1] = 0;
    memo.patternCount = 0;
  }
  // What lies before `from` is no longer needed: the entries move down when
  // those of the bytes still to be read might not fit (at most one per
  // byte), which is seldom, since the memo has room for twice the limit.
  if (memo.first != 0 && memo.count + (limitEnd - memo.to) > kLookAheadMemoEntries) {
    const uint32_t kept = memo.count - memo.first;
    std::memmove(memo.pos, memo.pos + memo.first, kept * sizeof memo.pos[0]);
    std::memmove(memo.byte, memo.byte + memo.first, kept);
    memo.first = 0;
    memo.count = kept;
  }

  // Read on from where the memo ends: what the buffer or the kept block
  // holds in place, the rest from the file.
  uint32_t at = memo.to;
  uint32_t end = limitEnd;
  bool ended = false;
  const auto found = [&](uint32_t pos, uint8_t b) {
    if (b == kLineEnd) {
      memo.endsAtStop = 1;
      end = pos;
      ended = true;
    } else if (b == wmformat::kDecimalTab || b == wmformat::kTab) {
      const uint32_t rank = memo.count - memo.first;
      if (rank < kLookAheadPatternBits) pattern_add(memo, rank, b == wmformat::kDecimalTab);
      memo.pos[memo.count] = pos;
      memo.byte[memo.count] = b;
      ++memo.count;
    }
  };
  uint32_t held = 0;
  for (const uint8_t* bytes; !ended && at < limitEnd && (bytes = held_bytes(cf, at, held)) != nullptr;) {
    const uint32_t n = std::min(held, limitEnd - at);
    for (uint32_t i = 0; i < n && !ended; ++i) found(at + i, bytes[i]);
    if (!ended) at += n;
  }
  if (!ended && at < limitEnd) {
    bool kept = look_ahead_to(cf, at);
    for (; at < limitEnd; ++at) {
      // The line runs on past the buffer: keep the block the look-ahead
      // leaves, which reading goes back to (the refill keeps it when it
      // takes the next block from an earlier look-ahead).
      if (!kept && bytes_buffered(cf) == 0) {
        if (!next_block_kept(cf)) keep_block(cf);
        kept = true;
      }
      const int16_t b = vxgetc(cf);
      if (b == kEndOfData) {
        end = at;
        break;
      }
      found(at, static_cast<uint8_t>(b));
      if (ended) break;
    }
    return_after_look_ahead(cf, resume);
  }
  memo.to = end;
  return end;
}

}  // namespace

void handle_decimal_tab(VwCharFile* cf, VwProc* proc) {
  VwSaveData& save = proc->save;
  if (!(save.readerFlags & kTabScanDone)) {
    save.readerFlags |= kTabScanDone;
    // The byte 8 itself, then the tabs the look-ahead finds up to its end.
    bool tabsChanged = mark_stop(save);
    next_stop(save);
    const uint32_t end = look_ahead(cf, VwCharTell(cf));
    const LookAheadMemo& memo = look_ahead_memo(cf);
    const auto tabs = static_cast<uint32_t>(
        std::lower_bound(memo.pos + memo.first, memo.pos + memo.count, end) - (memo.pos + memo.first));
    if (save.tabIndex >= 0) {
      if (save.tabIndex < kMarkableStops) {
        // The stops from tabIndex on that the tabs reach, at once from the
        // pattern: each byte 8 marks the stop its rank among the tabs gives.
        const auto shift = static_cast<uint32_t>(save.tabIndex);
        const Marks marks = pattern_marks(memo, std::min<uint32_t>(tabs, kMarkableStops - shift), shift);
        for (uint32_t q = 0; q < kDecimalTabBitBytes; ++q) {
          const uint8_t bits = marks.byte(q);
          if (bits & ~save.decimalTabBits[q]) tabsChanged = true;
          save.decimalTabBits[q] = static_cast<uint8_t>(save.decimalTabBits[q] | bits);
        }
      }
      save.tabIndex =
          static_cast<int16_t>(std::min<int32_t>(save.tabIndex + static_cast<int32_t>(tabs), INT16_MAX));
    } else {
      // Below 0 (only a state block brings that): tab by tab.
      for (uint32_t i = memo.first; i < memo.first + tabs; ++i) {
        if (memo.byte[i] == wmformat::kDecimalTab) tabsChanged |= mark_stop(save);
        next_stop(save);
      }
    }

    if (tabsChanged) {
      save.readerFlags |= kTabsAnnouncedAligned;
      announce_tab_list(proc, true);
    }
  }
  so::special(proc, VW_SPECIAL_TAB);
}

}  // namespace wmf
