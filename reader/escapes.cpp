// Escape sequences met in the text: attribute switches, characters with an
// attribute of their own, numbers, indents, paragraph modes, the format
// record, and material passed over.
#include "filter/output_routines.h"
#include "format/codes.h"
#include "reader/reader.h"
#include "reader/record.h"

namespace wmf {
namespace {

// A character parameter: the end of the data sends nothing.
void send_char(const VwProc* proc, int16_t ch) {
  if (ch != kEndOfData) so::character(proc, ch);
}

void switch_on(const VwProc* proc, uint8_t& flag, int32_t attr) {
  if (flag) return;
  flag = 1;
  so::attr(proc, attr, 1);
}

// Type 7: one character with attributes 2 and/or 3, which stay on until
// the next ordinary character.
void esc_char_attrs(VwCharFile* cf, VwProc* proc) {
  const int16_t flags = param_byte(cf, proc);
  if (flags & 0x40) switch_on(proc, proc->save.attr2On, VW_ATTR_2);
  if (flags & 0x20) switch_on(proc, proc->save.attr3On, VW_ATTR_3);
  send_char(proc, param_byte(cf, proc));
  check_end_record(proc);
}

// Type 8: a run of characters below (selector under 7) or above (over 7)
// the baseline.
void esc_shifted_run(VwCharFile* cf, VwProc* proc, int16_t length) {
  const int16_t selector = param_byte(cf, proc);
  if (selector < 7) switch_on(proc, proc->save.attr11On, VW_ATTR_BELOW);
  if (selector > 7) switch_on(proc, proc->save.attr10On, VW_ATTR_ABOVE);
  for (int i = 0; i < length - 2; ++i) send_char(proc, param_byte(cf, proc));
  if (proc->save.attr11On)
    so::attr(proc, VW_ATTR_BELOW, 0);
  else if (proc->save.attr10On)
    so::attr(proc, VW_ATTR_ABOVE, 0);
  proc->save.attr10On = 0;
  proc->save.attr11On = 0;
}

// Type 10: a number written out in decimal.
void esc_number(VwCharFile* cf, VwProc* proc, int16_t length) {
  const int16_t high = param_byte(cf, proc);
  const int16_t low = param_byte(cf, proc);
  skip_bytes(cf, proc, length - 3);
  if (high == kEndOfData || low == kEndOfData) return;
  char digits[kItoaBufferSize];
  const int16_t count = myitoa(static_cast<int16_t>(high * 256 + low), digits);
  for (int i = 0; i < count; ++i) so::character(proc, static_cast<uint8_t>(digits[i]));
}

}  // namespace

int16_t myitoa(int16_t value, char* buffer) {
  int32_t magnitude = value;  // 32 bits: -32768 has a magnitude
  int16_t count = 0;
  if (magnitude < 0) {
    buffer[count++] = '-';
    magnitude = -magnitude;
  }
  if (magnitude == 0) {
    buffer[0] = '0';
    buffer[1] = '\0';
    return 1;
  }
  const int16_t firstDigit = count;
  while (magnitude != 0) {
    buffer[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  for (int front = firstDigit, back = count - 1; front < back; ++front, --back) {
    const char swap = buffer[front];
    buffer[front] = buffer[back];
    buffer[back] = swap;
  }
  return count;
}

void handle_escape(VwCharFile* cf, VwProc* proc, int16_t type, int16_t length, ReadCall& call) {
  using wmformat::EscapeClass;
  VwSaveData& save = proc->save;
  switch (wmformat::escape_class(type)) {
    case EscapeClass::kPassedOver: skip_bytes(cf, proc, length - 1); break;
    case EscapeClass::kFormatRecord:
      if (length == wmformat::kFormatLengthRecorded) save.fmtRecPos = VwCharTell(cf) - 5;
      esc_fmt(length, cf, proc);
      break;
    case EscapeClass::kLineBreak:  // ends the line's tab count and the paragraph mode, no break
      skip_bytes(cf, proc, length - 1);
      so::special(proc, VW_SPECIAL_ESC3);
      if (call.paraModeActive) so::para_mode(proc, VW_PARA_MODE_NORMAL);
      call.paraModeActive = false;
      save.readerFlags &= static_cast<uint8_t>(~kTabScanDone);
      save.tabIndex = 0;
      break;
    case EscapeClass::kAttr4On:
      if (length > 1) param_byte(cf, proc);
      switch_on(proc, save.attr4On, VW_ATTR_4);
      break;
    case EscapeClass::kAttr4Off:
      if (length > 1) param_byte(cf, proc);
      if (save.attr4On) {
        save.attr4On = 0;
        so::attr(proc, VW_ATTR_4, 0);
      }
      break;
    case EscapeClass::kAttr12Char: {
      const int16_t count = param_byte(cf, proc);
      const int16_t ch = param_byte(cf, proc);
      so::attr(proc, VW_ATTR_12, 1);
      send_char(proc, ch);
      so::attr(proc, VW_ATTR_12, 0);
      skip_bytes(cf, proc, count - 1);
      break;
    }
    case EscapeClass::kCharAttrs: esc_char_attrs(cf, proc); break;
    case EscapeClass::kShiftedRun: esc_shifted_run(cf, proc, length); break;
    case EscapeClass::kNumber: esc_number(cf, proc, length); break;
    case EscapeClass::kArmSoftEnd:
      save.softBreakArmed = 1;
      skip_record(cf, proc);
      break;
    case EscapeClass::kParaMode:
      skip_bytes(cf, proc, 2);
      so::para_mode(proc, VW_PARA_MODE_SPECIAL);
      call.paraModeActive = true;
      break;
    case EscapeClass::kIndent: {
      param_byte(cf, proc);
      const int16_t columns = param_byte(cf, proc);
      save.indent = static_cast<uint32_t>((columns + 1) * static_cast<int32_t>(kColumnTwips));
      so::indents(proc, save.indent);
      break;
    }
    case EscapeClass::kEmbeddedChar: send_char(proc, param_byte(cf, proc)); break;
    case EscapeClass::kDropsRecord: skip_record(cf, proc); break;
    case EscapeClass::kNone: break;  // -1 after an ESC at the end included
  }
}

}  // namespace wmf
