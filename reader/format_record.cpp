// The format record (escape type 2): a list of numbered sub-records for
// tab stops, margins, line spacing and alignment characters.
#include <cstring>

#include "filter/output_routines.h"
#include "format/codes.h"
#include "reader/reader.h"
#include "reader/record.h"

namespace wmf {
namespace {

// A big-endian two-byte value, built from bytes that may read as -1.
int32_t read_u16_value(VwCharFile* cf, VwProc* proc) {
  const int16_t high = param_byte(cf, proc);
  const int16_t low = param_byte(cf, proc);
  return 256 * high + low;
}

// Passes over a sub-record of a count and count pairs of bytes.
void skip_counted_pairs(VwCharFile* cf, VwProc* proc) {
  const int16_t count = param_byte(cf, proc);
  skip_bytes(cf, proc, 2 * count);
}

void fmt_mrg(VwCharFile* cf, VwProc* proc) {
  const int16_t count = param_byte(cf, proc);
  for (int k = 1; k <= count; ++k) {
    const int32_t column = read_u16_value(cf, proc);
    const auto twips = static_cast<uint32_t>((column - 1) * static_cast<int32_t>(kColumnTwips));
    if (k == 1) proc->save.leftMargin = twips;
    if (k == 2) proc->save.rightMargin = twips;
  }
  so::margins(proc, proc->save.leftMargin, proc->save.rightMargin);
}

void report_spacing(const VwProc* proc) {
  so::spacing(proc, uint32_t{proc->save.lineSpacing} * kHalfLineTwips);
}

// Line spacing in lines (code 3) or in half-lines (code 8).
void fmt_spacing(VwCharFile* cf, VwProc* proc, int32_t halfLinesPerUnit) {
  skip_bytes(cf, proc, wmformat::kSpacingUnusedBytes);
  const int16_t value = param_byte(cf, proc);
  proc->save.lineSpacing = static_cast<uint16_t>(halfLinesPerUnit * value);
  report_spacing(proc);
}
void fmt_lsp(VwCharFile* cf, VwProc* proc) { fmt_spacing(cf, proc, 2); }
void fmt_spc(VwCharFile* cf, VwProc* proc) { fmt_spacing(cf, proc, 1); }

void fmt_dta(VwCharFile* cf, VwProc* proc) {
  const int16_t count = param_byte(cf, proc);
  for (int i = 0; i < count; ++i) {
    param_byte(cf, proc);
    const int16_t ch = param_byte(cf, proc);
    if (i < kTabStops) proc->save.tabAlignChar[i] = static_cast<uint8_t>(ch);
  }
}

void fmt_lpp(VwCharFile* cf, VwProc* proc) { skip_bytes(cf, proc, wmformat::kLinesPerPageBytes); }
void fmt_sup(VwCharFile* cf, VwProc* proc) { skip_bytes(cf, proc, wmformat::kSuperscriptBytes); }

void fmt_hdr(VwCharFile* cf, VwProc* proc) {
  skip_bytes(cf, proc, wmformat::kHeaderUnusedBytes);
  const auto length = static_cast<int16_t>(read_u16_value(cf, proc));
  skip_bytes(cf, proc, length);
}

}  // namespace

void announce_tab_list(const VwProc* proc, bool withKinds) {
  so::tabs_begin(proc);
  for (int i = 0; i < kTabStops && proc->tabPos[i] != kTabListEnd; ++i) {
    TabStopRec stop;
    std::memset(&stop, 0, sizeof stop);
    if (withKinds && decimal_bit_set(proc, i)) {
      stop.type = VW_TAB_ALIGNED;
      stop.alignChar = proc->save.tabAlignChar[i];
    } else {
      stop.type = VW_TAB_PLAIN;
      stop.alignChar = 0;
    }
    stop.leader = 32;
    stop.position = proc->tabPos[i] * kColumnTwips;
    so::tab_stop(proc, &stop);
  }
  so::tabs_end(proc);
}

namespace {

// The list's values after its count.
bool read_tab_values(VwCharFile* cf, VwProc* proc, int16_t count) {
  bool complete = true;
  for (int i = 0; i < count; ++i) {
    const int16_t high = param_byte(cf, proc);
    const int16_t low = param_byte(cf, proc);
    if (high == kEndOfData || low == kEndOfData) complete = false;
    if (i < kTabStops) proc->tabPos[i] = static_cast<uint32_t>(256 * high + low);
  }
  return complete;
}

// The values as the re-read at the start of a read takes them: the 2n bytes
// after the count with no trailer in between, since it does not know where
// the list's record ends.
bool read_tab_values_through(VwCharFile* cf, VwProc* proc, int16_t count) {
  proc->save.recRemain = static_cast<int16_t>((count + 1) * 2);
  return read_tab_values(cf, proc, count);
}

}  // namespace

TabListResult fmt_tab(VwCharFile* cf, VwProc* proc, TabListRead how) {
  const bool reRead = how == TabListRead::kReRead;
  const uint32_t countPos = VwCharTell(cf);
  const int16_t count = reRead ? vxgetc(cf) : param_byte(cf, proc);
  bool complete = count != kEndOfData;
  if (count != 0) {
    for (uint32_t& pos : proc->tabPos) pos = kTabListEnd;
  }
  // The record's rest after the count, trailer included.
  const int32_t left = proc->save.recRemain;
  if (reRead) {
    // An empty list leaves nothing to read.
    if (count != 0) complete = read_tab_values_through(cf, proc, count) && complete;
  } else if (count > 0 && 2 * count > left - 2) {
    // A count that promises more values than its record still holds: the
    // values are read as the re-read will read them, and the record ends
    // where its length says. Both readings then announce the same stops,
    // and the next record is read as text.
    const uint32_t recordEnd = VwCharTell(cf) + static_cast<uint32_t>(left);
    // A count that was its record's last data byte took the trailer too.
    if (left == 0) VwCharSeek(cf, countPos + 1, 0);
    complete = read_tab_values_through(cf, proc, count) && complete;
    VwCharSeek(cf, recordEnd, 0);
    proc->save.recRemain = 0;
  } else {
    complete = read_tab_values(cf, proc, count) && complete;
  }

  if (!reRead) {
    proc->save.readerFlags &= static_cast<uint8_t>(~kTabsAnnouncedAligned);
    announce_tab_list(proc, false);
  } else {
    announce_tab_list(proc, (proc->save.readerFlags & kTabsAnnouncedAligned) != 0);
  }
  return {count, complete};
}

void esc_fmt(int16_t length, VwCharFile* cf, VwProc* proc) {
  if (length >= 0 && length <= 255 && wmformat::format_record_dropped(static_cast<uint8_t>(length))) {
    skip_record(cf, proc);
    return;
  }
  skip_bytes(cf, proc, wmformat::kFormatRecordUnusedBytes);
  while (proc->save.recRemain > 0) {
    const auto code = static_cast<uint8_t>(param_byte(cf, proc));
    switch (code) {
      case wmformat::kSubTabs: {
        const uint32_t countPos = VwCharTell(cf);
        const TabListResult list = fmt_tab(cf, proc, TabListRead::kInFormatRecord);
        // An empty list keeps the stops in force, and so the place they
        // were read from: a later read must rebuild them from there.
        if (list.count != 0) {
          proc->save.tabRecPos = countPos;
          proc->tabCache.valid = 0;
        }
        break;
      }
      case wmformat::kSubMargins: fmt_mrg(cf, proc); break;
      case wmformat::kSubLineSpacing: fmt_lsp(cf, proc); break;
      case wmformat::kSubLinesPerPage: fmt_lpp(cf, proc); break;
      case wmformat::kSubAlignChars: fmt_dta(cf, proc); break;
      case wmformat::kSubHalfLineSpacing: fmt_spc(cf, proc); break;
      case wmformat::kSubSuperscript: fmt_sup(cf, proc); break;
      case wmformat::kSubHeader: fmt_hdr(cf, proc); break;
      default: skip_counted_pairs(cf, proc); break;
    }
  }
}

}  // namespace wmf
