// Reading one chunk: the prologue that announces the state in force, then
// the token loop up to the break at which the host stops.
#include <algorithm>
#include <array>
#include <cstring>

#include "filter/output_routines.h"
#include "reader/escapes.h"
#include "reader/reader.h"
#include "reader/record.h"

namespace wmf {
namespace {

// The tab stops in force: read again from the list the state block points
// at, or none.
void reannounce_tabs(VwCharFile* cf, VwProc* proc) {
  VwSaveData& save = proc->save;
  TabListCache& cache = proc->tabCache;
  if (save.tabRecPos == 0) {
    std::memset(proc->tabPos, 0, sizeof proc->tabPos);
    std::memset(save.tabAlignChar, 0, sizeof save.tabAlignChar);
    std::memset(save.decimalTabBits, 0, sizeof save.decimalTabBits);
    cache.valid = 0;
    return;
  }
  const bool withKinds = (save.readerFlags & kTabsAnnouncedAligned) != 0;
  if (cache.valid != 0 && cache.listPos == save.tabRecPos) {
    // tabPos already holds what reading the list again would give.
    announce_tab_list(proc, withKinds);
    return;
  }
  const int16_t resumeRemain = save.recRemain;  // the re-read reads as a record of its own
  const uint32_t resume = VwCharTell(cf);
  keep_block(cf);  // reading comes back here after the list
  const bool reached = VwCharSeek(cf, save.tabRecPos, 0) == 0;
  const TabListResult list = fmt_tab(cf, proc, TabListRead::kReRead);
  save.recRemain = resumeRemain;
  return_after_look_ahead(cf, resume);
  cache.listPos = save.tabRecPos;
  cache.valid = (reached && list.complete) ? 1u : 0u;
}

void prologue(VwCharFile* cf, VwProc* proc) {
  VwSaveData& save = proc->save;
  if (save.readerFlags & kParaModeToClose) {
    save.readerFlags &= static_cast<uint8_t>(~kParaModeToClose);
    so::para_mode(proc, VW_PARA_MODE_NORMAL);
  }
  if (save.attr2On) so::attr(proc, VW_ATTR_2, 1);
  if (save.attr4On) so::attr(proc, VW_ATTR_4, 1);
  if (save.attr11On) so::attr(proc, VW_ATTR_BELOW, 1);
  if (save.attr10On) so::attr(proc, VW_ATTR_ABOVE, 1);
  if (save.attr3On) so::attr(proc, VW_ATTR_3, 1);
  so::spacing(proc, uint32_t{save.lineSpacing} * kHalfLineTwips);
  so::indents(proc, save.indent);
  so::margins(proc, save.leftMargin, save.rightMargin);
  reannounce_tabs(cf, proc);
}

// Bytes below 32 that the dispatch sends to SoChar as they are; every byte
// from 32 up is one too.
inline constexpr uint32_t kOrdinaryBelow32 = [] {
  uint32_t bits = 0;
  for (uint32_t b = 0; b < 32; ++b) bits |= 1u << b;
  for (uint32_t b : wmformat::kControlBytes) bits &= ~(1u << b);  // handled by the dispatch
  return bits;
}();
static_assert(kOrdinaryBelow32 == 0xF7FFD40Eu);

// A compare, not a table: the loop's branch then waits for one load only.
inline bool is_ordinary(uint8_t b) {
  return __builtin_expect(b >= 32, 1) || ((kOrdinaryBelow32 >> b) & 1u) != 0;
}

// One SoChar for a character of a run. The slot is read again for every
// call: the host may replace the routine, or take it back, from inside it.
[[gnu::always_inline]] inline void run_char(const VwProc* proc, uint8_t ch) {
  const VwSoRtn rtn = routine_in<RtnChar>(proc);
  if (rtn != dummy_routine()) [[likely]]
    reinterpret_cast<SoCharRtn>(rtn)(ch, proc->user1, proc->user2);
}

// A run of ordinary characters from `p` up to `end` or the first byte that
// is not one: one SoChar each. Answers where the run stopped. A routine of
// its own, so that what the loop needs stays in registers across the
// host's calls; two characters a turn, so that its jump back is taken once
// for two calls.
[[gnu::noinline]] const uint8_t* send_run(const VwProc* proc, const uint8_t* p, const uint8_t* const end) {
  for (;;) {
    run_char(proc, *p++);
    if (p == end || !is_ordinary(*p)) [[unlikely]]
      return p;
    run_char(proc, *p++);
    if (p == end || !is_ordinary(*p)) [[unlikely]]
      return p;
  }
}

// The escapes that send nothing, by what they take after the type: n - 1
// bytes (perLength 1), none, or the rest of the record.
struct SilentSkip {
  uint8_t silent;
  uint8_t perLength;
  uint8_t toRecordEnd;
  uint8_t arms;  // byte 4 then ends a paragraph
};
// One entry per class: kDropsRecord is the last.
inline constexpr size_t kEscapeClassCount = static_cast<size_t>(wmformat::EscapeClass::kDropsRecord) + 1;
inline constexpr std::array<SilentSkip, kEscapeClassCount> kSilentSkips = [] {
  using wmformat::EscapeClass;
  std::array<SilentSkip, kEscapeClassCount> skips{};
  skips[static_cast<int>(EscapeClass::kNone)] = {1, 0, 0, 0};
  skips[static_cast<int>(EscapeClass::kPassedOver)] = {1, 1, 0, 0};
  skips[static_cast<int>(EscapeClass::kDropsRecord)] = {1, 0, 1, 0};
  skips[static_cast<int>(EscapeClass::kArmSoftEnd)] = {1, 0, 1, 1};
  return skips;
}();

// What is left to do after a token is handled.
enum class Step : uint8_t {
  kDone,
  kNotHere,  // its bytes are not all in the source: read it through the record layer
  kParagraphEnd,
  kSoftEnd,
  kDecimalTab,
};

template <typename In>
[[gnu::always_inline]] inline void ordinary_char(In& in, VwProc* proc, uint8_t ch) {
  VwSaveData& save = proc->save;
  if (save.attr2On | save.attr3On) [[unlikely]] {
    if (save.attr2On) {
      save.attr2On = 0;
      so::attr(proc, VW_ATTR_2, 0);
    }
    if (save.attr3On) {
      save.attr3On = 0;
      so::attr(proc, VW_ATTR_3, 0);
    }
  }
  so::character(proc, ch);
  in.end_check();
}

template <typename In>
[[gnu::always_inline]] inline Step special_char(In& in, const VwProc* proc, int32_t code) {
  so::special(proc, code);
  in.end_check();
  return Step::kDone;
}

inline Step done_if(bool handled) { return handled ? Step::kDone : Step::kNotHere; }

// The dispatch on a byte token, over either source of its bytes, the byte
// already taken. The paragraph ends and the decimal tab are left to the
// caller, which knows where the file stands.
template <typename In>
[[gnu::always_inline]] inline Step byte_token(In& in, VwProc* proc, uint8_t byte) {
  switch (byte) {
    case wmformat::kNullByte: return Step::kDone;
    case wmformat::kSoftParagraphEnd: return proc->save.softBreakArmed != 0 ? Step::kSoftEnd : Step::kDone;
    case wmformat::kSpecialByte5: return special_char(in, proc, VW_SPECIAL_BYTE5);
    case wmformat::kSpecialByte6: return special_char(in, proc, VW_SPECIAL_BYTE6);
    case wmformat::kRequiredSpace: return special_char(in, proc, VW_SPECIAL_BYTE7);
    case wmformat::kDecimalTab: return Step::kDecimalTab;
    case wmformat::kTab: return special_char(in, proc, VW_SPECIAL_TAB);
    case wmformat::kByte11: in.end_check(); return Step::kDone;
    case wmformat::kParagraphEnd: return Step::kParagraphEnd;
    default: ordinary_char(in, proc, byte); return Step::kDone;
  }
}

// The dispatch on an escape, its length and type already taken.
template <typename In>
[[gnu::always_inline]] inline Step escape_token(In& in, VwProc* proc, wmformat::EscapeClass klass,
                                                int16_t length, ReadCall& call) {
  using wmformat::EscapeClass;
  switch (klass) {
    case EscapeClass::kNone: return done_if(in.has(0));  // -1 after an ESC at the end included
    case EscapeClass::kPassedOver: return done_if(esc::passed_over(in, length));
    case EscapeClass::kFormatRecord: return done_if(esc::format_record(in, length));
    case EscapeClass::kLineBreak: return done_if(esc::line_break(in, proc, length, call));
    case EscapeClass::kAttr4On: return done_if(esc::attr4<true>(in, proc, length));
    case EscapeClass::kAttr4Off: return done_if(esc::attr4<false>(in, proc, length));
    case EscapeClass::kAttr12Char: return done_if(esc::attr12_char(in, proc));
    case EscapeClass::kCharAttrs: return done_if(esc::char_attrs(in, proc));
    case EscapeClass::kShiftedRun: return done_if(esc::shifted_run(in, proc, length));
    case EscapeClass::kNumber: return done_if(esc::number(in, proc, length));
    case EscapeClass::kArmSoftEnd: return done_if(esc::drop_record(in, proc, true));
    case EscapeClass::kParaMode: return done_if(esc::para_mode(in, proc, call));
    case EscapeClass::kIndent: return done_if(esc::indent(in, proc));
    case EscapeClass::kEmbeddedChar: return done_if(esc::embedded_char(in, proc));
    case EscapeClass::kDropsRecord: return done_if(esc::drop_record(in, proc, false));
  }
  __builtin_unreachable();
}

void end_line(VwSaveData& save) {
  save.tabIndex = 0;
  save.readerFlags &= static_cast<uint8_t>(~kTabScanDone);
}

// Byte 13. Answers whether the host stopped the read. A stop still ends the
// paragraph on the state, so the next read starts as this one would go on.
bool paragraph_end(VwProc* proc, ReadCall& call) {
  VwSaveData& save = proc->save;
  if (so::break_stops(proc, VW_BREAK_PARAGRAPH)) {
    end_line(save);
    save.indent = 0;
    if (call.paraModeActive) save.readerFlags |= kParaModeToClose;
    return true;
  }
  if (call.paraModeActive) {
    so::para_mode(proc, VW_PARA_MODE_NORMAL);
    call.paraModeActive = false;
  }
  end_line(save);
  if (save.indent != 0) so::indents(proc, 0);
  save.indent = 0;
  return false;
}

// Byte 4 after escape type 11: the resets come before the break.
bool soft_paragraph_end(VwProc* proc, ReadCall& call) {
  VwSaveData& save = proc->save;
  save.softBreakArmed = 0;
  if (call.paraModeActive) {
    so::para_mode(proc, VW_PARA_MODE_NORMAL);
    call.paraModeActive = false;
  }
  if (save.indent != 0) so::indents(proc, 0);
  save.indent = 0;
  return so::break_stops(proc, VW_BREAK_PARAGRAPH);
}

// The steps that need the file where the token left it, which it now is.
// Answers whether the host stopped the read.
bool finish_token(Step step, VwCharFile* cf, VwProc* proc, ReadCall& call) {
  switch (step) {
    case Step::kDone:
    case Step::kNotHere: return false;
    case Step::kParagraphEnd: return paragraph_end(proc, call);
    case Step::kSoftEnd: return soft_paragraph_end(proc, call);
    case Step::kDecimalTab:
      handle_decimal_tab(cf, proc);
      check_end_record(proc);
      return false;
  }
  return false;
}

enum class Leave : uint8_t {
  kToRecordLayer,  // the next token needs the record layer
  kStopped,        // the host stopped the read
  kAgain,          // the file may have moved: look at the buffer afresh
};

// Tokens straight from the buffer, for as long as their bytes need neither
// a refill nor the record layer's care: read through offsets held in
// registers, with the record's end known, so that a record's trailer and
// the next length field cost two steps of an offset. The character file
// and recRemain are brought up to date only where the loop leaves,
// before anything that looks at the file.
Leave tokens_in_buffer(VwCharFile* cf, VwProc* proc, ReadCall& call) {
  const int32_t avail = bytes_buffered(cf);
  int32_t recordEnd = proc->save.recRemain;  // as an offset from `base`
  if (avail == 0 || (recordEnd != 0 && recordEnd < 3)) return Leave::kToRecordLayer;
  const uint8_t* const base = buffered_bytes(cf);
  int32_t pos = 0;
  const auto leave = [&](int32_t at) {
    take_buffered(cf, at);
    proc->save.recRemain = static_cast<int16_t>(recordEnd - at);
  };

  // Where the current record's bytes end in the buffer: set at each
  // record's length field.
  int32_t dataEnd = -1;
  int32_t limit = 0;
  const auto bounds = [&] {
    const bool trailerHeld = recordEnd <= avail;
    dataEnd = trailerHeld ? recordEnd - 2 : -1;
    limit = trailerHeld ? recordEnd - 2 : std::min(avail, recordEnd - 3);
  };
  if (pos != recordEnd) bounds();

  for (;;) {
    if (pos >= limit) [[unlikely]] {
      if (pos != recordEnd) break;  // the buffer ends, or holds the record's last byte but not its trailer
      // A length field, as get_wm_token reads it.
      if (avail - pos < 2) break;
      const int32_t high = base[pos] > kMaxLengthHighByte ? 0 : base[pos];
      const int32_t remain = high * 256 + base[pos + 1] - 2;
      if (remain < 3) break;  // a record shorter than 5: the record layer's
      pos += 2;
      recordEnd = pos + remain;
      bounds();
      if (pos >= limit) break;
    }

    uint8_t b = base[pos];
    if (is_ordinary(b) && (proc->save.attr2On | proc->save.attr3On) == 0) {
      // An attribute waiting to be switched off sends the run's first
      // character through the dispatch.
      pos = static_cast<int32_t>(send_run(proc, base + pos, base + limit) - base);
      if (pos == limit) {
        if (pos != dataEnd) break;
        pos = recordEnd;  // the run took its record's last byte, and the trailer
        proc->save.tabIndex = 0;
        continue;
      }
      b = base[pos];
    }

    // An escape's length and type, read in the buffer's bounds; one that
    // does not fit before `limit` fails its handler's check.
    const uint8_t length = base[std::min(pos + 1, avail - 1)];
    const uint8_t type = base[std::min(pos + 2, avail - 1)];
    BufferBytes in{base, pos + 1, limit, dataEnd, recordEnd, proc};
    Step step;
    if (b == kEscape) {
      in.at += 2;
      const wmformat::EscapeClass klass = wmformat::kEscapeClasses[type];
      const SilentSkip skip = kSilentSkips[static_cast<int>(klass)];
      if (skip.silent) {
        // An escape that sends nothing: where it ends, found without a
        // branch on its class.
        const int32_t passed = in.at + skip.perLength * std::max(length - 1, 0);
        const bool toEnd = skip.toRecordEnd != 0;
        const bool fits = toEnd ? in.holds_rest_of_record() : passed <= limit;
        if (!fits) break;
        proc->save.softBreakArmed = skip.arms ? 1 : proc->save.softBreakArmed;
        const int32_t at = toEnd ? recordEnd : passed;
        pos = at + static_cast<int32_t>(wmformat::kTrailerBytes) * (at == dataEnd);
        continue;
      }
      step = escape_token(in, proc, klass, length, call);
    } else {
      step = byte_token(in, proc, b);
    }
    if (step == Step::kNotHere) break;
    // Taking the record's last data byte took its trailer too.
    const int32_t next = in.at + static_cast<int32_t>(wmformat::kTrailerBytes) * (in.at == dataEnd);
    if (step == Step::kDone) {
      pos = next;
      continue;
    }
    leave(next);
    return finish_token(step, cf, proc, call) ? Leave::kStopped : Leave::kAgain;
  }
  leave(pos);
  return Leave::kToRecordLayer;
}

}  // namespace
}  // namespace wmf

extern "C" int32_t VwStreamRead(VwCharFile* cf, VwProc* proc) {
  using namespace wmf;
  ReadCall call;
  prologue(cf, proc);

  for (;;) {
    const Leave left = tokens_in_buffer(cf, proc, call);
    if (left == Leave::kStopped) return 0;
    if (left == Leave::kAgain) continue;
    int16_t type = 0;
    int16_t length = 0;
    const int16_t token = get_wm_token(cf, &type, &length, proc);
    if (token == kEndOfData) {
      if (so::break_stops(proc, VW_BREAK_END)) return 0;
      continue;
    }
    RecordBytes in{cf, proc};
    const Step step = token == kEscape ? escape_token(in, proc, wmformat::escape_class(type), length, call)
                                       : byte_token(in, proc, static_cast<uint8_t>(token));
    if (finish_token(step, cf, proc, call)) return 0;
  }
}
