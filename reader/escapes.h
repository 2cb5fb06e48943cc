// Escape sequences met in the text: attribute switches, characters with an
// attribute of their own, numbers, indents, paragraph modes, the format
// record, and material passed over. One handler per class of escape, over
// either source of parameter bytes (reader/record.h): the token loop calls
// them from its one dispatch on the token, in line.
#pragma once

#include <algorithm>
#include <cstdint>

#include "filter/output_routines.h"
#include "format/codes.h"
#include "reader/reader.h"
#include "reader/record.h"

namespace wmf {
namespace esc {

// A character parameter: the end of the data sends nothing.
inline void send_char(const VwProc* proc, int16_t ch) {
  if (ch != kEndOfData) so::character(proc, ch);
}

inline void switch_on(const VwProc* proc, uint8_t& flag, int32_t attr) {
  if (flag) return;
  flag = 1;
  so::attr(proc, attr, 1);
}

// The n - 1 bytes a length byte n counts after the type.
inline int32_t after_type(int16_t length) { return std::max(length - 1, 0); }

// Each handler answers false, having taken and sent nothing, when its
// bytes are not all in the source.

template <typename In>
bool passed_over(In& in, int16_t length) {
  if (!in.has(after_type(length))) return false;
  in.skip(length - 1);
  return true;
}

// Only through the record layer: it reads sub-records up to the record's end.
template <typename In>
bool format_record(In& in, int16_t length) {
  if constexpr (!In::kThroughRecords) {
    return false;
  } else {
    if (length == wmformat::kFormatLengthRecorded) in.proc->save.fmtRecPos = VwCharTell(in.cf) - 5;
    esc_fmt(length, in.cf, in.proc);
    return true;
  }
}

// Ends the line's tab count and the paragraph mode, with no break.
template <typename In>
bool line_break(In& in, VwProc* proc, int16_t length, ReadCall& call) {
  if (!in.has(after_type(length))) return false;
  in.skip(length - 1);
  so::special(proc, VW_SPECIAL_ESC3);
  if (call.paraModeActive) so::para_mode(proc, VW_PARA_MODE_NORMAL);
  call.paraModeActive = false;
  proc->save.readerFlags &= static_cast<uint8_t>(~kTabScanDone);
  proc->save.tabIndex = 0;
  return true;
}

template <bool On, typename In>
bool attr4(In& in, VwProc* proc, int16_t length) {
  if (!in.has(length > 1 ? 1 : 0)) return false;
  if (length > 1) in.byte();
  if constexpr (On) {
    switch_on(proc, proc->save.attr4On, VW_ATTR_4);
  } else {
    if (proc->save.attr4On) {
      proc->save.attr4On = 0;
      so::attr(proc, VW_ATTR_4, 0);
    }
  }
  return true;
}

// A count k, one character under attribute 12, then k - 1 bytes.
template <typename In>
bool attr12_char(In& in, VwProc* proc) {
  if constexpr (!In::kThroughRecords) {
    if (!in.has(1) || !in.has(2 + std::max(in.peek() - 1, 0))) return false;
  }
  const int16_t count = in.byte();
  const int16_t ch = in.byte();
  so::attr(proc, VW_ATTR_12, 1);
  send_char(proc, ch);
  so::attr(proc, VW_ATTR_12, 0);
  in.skip(count - 1);
  return true;
}

// One character with attributes 2 and/or 3, which stay on until the next
// ordinary character.
template <typename In>
bool char_attrs(In& in, VwProc* proc) {
  if (!in.has(2)) return false;
  const int16_t flags = in.byte();
  if (flags & 0x40) switch_on(proc, proc->save.attr2On, VW_ATTR_2);
  if (flags & 0x20) switch_on(proc, proc->save.attr3On, VW_ATTR_3);
  send_char(proc, in.byte());
  in.end_check();
  return true;
}

// A run of characters below (selector under 7) or above (over 7) the
// baseline.
template <typename In>
bool shifted_run(In& in, VwProc* proc, int16_t length) {
  if (!in.has(1 + std::max(length - 2, 0))) return false;
  const int16_t selector = in.byte();
  if (selector < 7) switch_on(proc, proc->save.attr11On, VW_ATTR_BELOW);
  if (selector > 7) switch_on(proc, proc->save.attr10On, VW_ATTR_ABOVE);
  for (int i = 0; i < length - 2; ++i) send_char(proc, in.byte());
  if (proc->save.attr11On)
    so::attr(proc, VW_ATTR_BELOW, 0);
  else if (proc->save.attr10On)
    so::attr(proc, VW_ATTR_ABOVE, 0);
  proc->save.attr10On = 0;
  proc->save.attr11On = 0;
  return true;
}

// A number written out in decimal.
template <typename In>
bool number(In& in, VwProc* proc, int16_t length) {
  if (!in.has(2 + std::max(length - 3, 0))) return false;
  const int16_t high = in.byte();
  const int16_t low = in.byte();
  in.skip(length - 3);
  if (high == kEndOfData || low == kEndOfData) return true;
  char digits[kItoaBufferSize];
  const int16_t count = myitoa(static_cast<int16_t>(high * 256 + low), digits);
  for (int i = 0; i < count; ++i) so::character(proc, static_cast<uint8_t>(digits[i]));
  return true;
}

// Drops the rest of the record; arming first makes byte 4 end a paragraph.
template <typename In>
bool drop_record(In& in, VwProc* proc, bool arm) {
  if (!in.holds_rest_of_record()) return false;
  if (arm) proc->save.softBreakArmed = 1;
  in.skip_rest_of_record();
  return true;
}

template <typename In>
bool para_mode(In& in, VwProc* proc, ReadCall& call) {
  if (!in.has(2)) return false;
  in.skip(2);
  so::para_mode(proc, VW_PARA_MODE_SPECIAL);
  call.paraModeActive = true;
  return true;
}

template <typename In>
bool indent(In& in, VwProc* proc) {
  if (!in.has(2)) return false;
  in.byte();
  const int16_t columns = in.byte();
  proc->save.indent = static_cast<uint32_t>((columns + 1) * static_cast<int32_t>(kColumnTwips));
  so::indents(proc, proc->save.indent);
  return true;
}

template <typename In>
bool embedded_char(In& in, VwProc* proc) {
  if (!in.has(1)) return false;
  send_char(proc, in.byte());
  return true;
}

}  // namespace esc
}  // namespace wmf
