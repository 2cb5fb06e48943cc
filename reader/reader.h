// What the reader's files share: the state of one read, and the routines
// one file of the reader calls in another.
#pragma once

#include <cstdint>

#include "filter/instance.h"

namespace wmf {

// Units of the lengths reported to the host: a column of the document is
// 144 twips, a half-line of line spacing 120.
inline constexpr uint32_t kColumnTwips = 144;
inline constexpr uint32_t kHalfLineTwips = 120;

// State of one VwStreamRead call that no stop carries over.
struct ReadCall {
  bool paraModeActive = false;  // escape type 14 sent SoParaMode(3)
};

// Format record (format_record.cpp).
void esc_fmt(int16_t length, VwCharFile* cf, VwProc* proc);

// A tab list is read in its format record, or again at the start of a read
// (from tabRecPos, where its record's end is not known).
enum class TabListRead { kInFormatRecord, kReRead };
struct TabListResult {
  int16_t count;  // the list's count byte, -1 at the end of the data
  bool complete;  // every byte of the list was there
};
TabListResult fmt_tab(VwCharFile* cf, VwProc* proc, TabListRead how);

// Sends the tab-stop list in tabPos. With kinds, a stop reached by a
// decimal tab goes as an aligned stop with its alignment character.
void announce_tab_list(const VwProc* proc, bool withKinds);

// The digits of escape type 10 (escapes.cpp).
int16_t myitoa(int16_t value, char* buffer);  // buffer of kItoaBufferSize bytes
inline constexpr int kItoaBufferSize = 7;

// Decimal tab (decimal_tab.cpp): the look-ahead at a byte 8, then the tab.
void handle_decimal_tab(VwCharFile* cf, VwProc* proc);

// Bits of decimalTabBits.
inline bool decimal_bit_set(const VwProc* proc, int stop) {
  return (proc->save.decimalTabBits[stop / 8] >> (stop % 8)) & 1u;
}

}  // namespace wmf
