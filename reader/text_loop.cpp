// Reading one chunk: the prologue that announces the state in force, then
// the token loop up to the break at which the host stops.
#include <algorithm>
#include <cstring>

#include "filter/output_routines.h"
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

[[gnu::always_inline]] inline void ordinary_char(VwProc* proc, int16_t ch) {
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
  check_end_record(proc);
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

// The next token straight from the buffer, with the run of ordinary
// characters before it. While the bytes need neither a refill nor the
// trailer, each fetch is a plain step through the buffer, so they are read
// through a pointer held in a register, and the character file and
// recRemain are brought up to date once, after the run. Answers false,
// with the run taken, when the token must come through get_wm_token.
[[gnu::always_inline]] inline bool token_in_buffer(VwCharFile* cf, VwProc* proc, int16_t& token,
                                                   int16_t& type, int16_t& length) {
  const PlainData data = plain_data(cf, proc);
  if (data.count <= 0) return false;
  const uint8_t* const first = data.first;
  const uint8_t* const end = first + data.count;
  const uint8_t* p = first;
  const auto take = [&] { take_plain_data(cf, proc, static_cast<int32_t>(p - first)); };

  // An attribute waiting to be switched off sends the run's first
  // character through the dispatch.
  if (is_ordinary(*p) && (proc->save.attr2On | proc->save.attr3On) == 0) {
    p = send_run(proc, p, end);
    if (p == end) {
      take();
      return false;
    }
  }

  const uint8_t b = *p;
  if (b == kEscape) {
    if (end - p < 3) {
      take();
      return false;
    }
    length = p[1];
    type = p[2];
    p += 3;
  } else {
    p += 1;
  }
  token = b;
  take();
  return true;
}

void special_char(VwProc* proc, int32_t code) {
  so::special(proc, code);
  check_end_record(proc);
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

}  // namespace
}  // namespace wmf

extern "C" int32_t VwStreamRead(VwCharFile* cf, VwProc* proc) {
  using namespace wmf;
  ReadCall call;
  prologue(cf, proc);

  for (;;) {
    int16_t type = 0;
    int16_t length = 0;
    int16_t token = 0;
    if (!token_in_buffer(cf, proc, token, type, length)) token = get_wm_token(cf, &type, &length, proc);
    switch (token) {
      case kEndOfData:
        if (so::break_stops(proc, VW_BREAK_END)) return 0;
        break;
      case kEscape: handle_escape(cf, proc, type, length, call); break;
      case wmformat::kNullByte: break;
      case wmformat::kSoftParagraphEnd:
        if (proc->save.softBreakArmed != 0 && soft_paragraph_end(proc, call)) return 0;
        break;
      case wmformat::kSpecialByte5: special_char(proc, VW_SPECIAL_BYTE5); break;
      case wmformat::kSpecialByte6: special_char(proc, VW_SPECIAL_BYTE6); break;
      case wmformat::kRequiredSpace: special_char(proc, VW_SPECIAL_BYTE7); break;
      case wmformat::kDecimalTab:
        handle_decimal_tab(cf, proc);
        check_end_record(proc);
        break;
      case wmformat::kTab: special_char(proc, VW_SPECIAL_TAB); break;
      case wmformat::kByte11: check_end_record(proc); break;
      case wmformat::kParagraphEnd:
        if (paragraph_end(proc, call)) return 0;
        break;
      default: ordinary_char(proc, token); break;
    }
  }
}
