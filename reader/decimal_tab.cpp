// The decimal tab: at the first byte 8 of a line, a look-ahead over the
// rest of the line marks each stop a byte 8 reaches, so that the host can
// align it on its alignment character.
#include "filter/output_routines.h"
#include "reader/reader.h"
#include "reader/record.h"

namespace wmf {
namespace {

// The look-ahead ends at a 13, the end of the data, or after this many
// bytes: a line of tabs with no 13 must not make every tab rescan the file.
inline constexpr uint32_t kLookAheadLimit = 2048;
inline constexpr int kMarkableStops = kDecimalTabBitBytes * 8;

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

}  // namespace

void handle_decimal_tab(VwCharFile* cf, VwProc* proc) {
  VwSaveData& save = proc->save;
  if (!(save.readerFlags & kTabScanDone)) {
    save.readerFlags |= kTabScanDone;
    bool tabsChanged = false;
    const uint32_t resume = VwCharTell(cf);

    int16_t b = 8;
    uint32_t taken = 0;
    bool kept = false;
    for (;;) {
      if (b == 9) {
        next_stop(save);
      } else if (b == 8) {
        tabsChanged |= mark_stop(save);
        next_stop(save);
      }
      // The line runs on past the buffer: keep the block the scan leaves,
      // which reading goes back to (the refill keeps it when it takes the
      // next block from an earlier scan).
      if (!kept && bytes_buffered(cf) == 0) {
        if (!next_block_kept(cf)) keep_block(cf);
        kept = true;
      }
      b = vxgetc(cf);
      ++taken;
      if (b == 13 || b == kEndOfData || taken == kLookAheadLimit) break;
    }
    return_after_look_ahead(cf, resume);

    if (tabsChanged) {
      save.readerFlags |= kTabsAnnouncedAligned;
      announce_tab_list(proc, true);
    }
  }
  so::special(proc, VW_SPECIAL_TAB);
}

}  // namespace wmf
