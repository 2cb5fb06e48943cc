// The host's output routines: the id-to-slot map, and one typed helper per
// routine the filter calls. Every output call in the library goes through
// these helpers but one: the text loop's run of ordinary characters reads
// the character slot itself for each character (run_char in
// reader/text_loop.cpp), so that nothing but the call stays in the loop.
#pragma once

#include <array>
#include <cstdint>

#include "filter/instance.h"

namespace wmf {

// Slots stand in id order, except that ids 14, 15 and 16 sit in slots 15,
// 13 and 14.
inline constexpr std::array<uint8_t, kRoutineSlots + 1> kSlotOfId = [] {
  std::array<uint8_t, kRoutineSlots + 1> slots{};
  for (int id = 1; id <= kRoutineSlots; ++id) slots[id] = static_cast<uint8_t>(id - 1);
  slots[14] = 15;
  slots[15] = 13;
  slots[16] = 14;
  return slots;
}();

inline VwSoRtn dummy_routine() { return reinterpret_cast<VwSoRtn>(&SODummy); }

// A routine id bound to the signature the host's routine has.
template <int Id, typename Fn>
struct Routine {
  static constexpr int id = Id;
  using Type = Fn;
};

using RtnChar = Routine<VW_SO_CHAR, SoCharRtn>;
using RtnSpecial = Routine<VW_SO_SPECIAL, SoSpecialRtn>;
using RtnAttr = Routine<VW_SO_ATTR, SoAttrRtn>;
using RtnParaMode = Routine<VW_SO_PARA_MODE, SoParaModeRtn>;
using RtnIndents = Routine<VW_SO_INDENTS, SoIndentsRtn>;
using RtnTabsBegin = Routine<VW_SO_TABS_BEGIN, SoTabsBeginRtn>;
using RtnTabsEnd = Routine<VW_SO_TABS_END, SoTabsEndRtn>;
using RtnTabStop = Routine<VW_SO_TAB_STOP, SoTabStopRtn>;
using RtnMargins = Routine<VW_SO_MARGINS, SoMarginsRtn>;
using RtnBreak = Routine<VW_SO_BREAK, SoBreakRtn>;
using RtnSection = Routine<VW_SO_SECTION, SoSectionRtn>;
using RtnSpacing = Routine<VW_SO_SPACING, SoSpacingRtn>;

template <typename R>
inline VwSoRtn routine_in(const VwProc* proc) {
  return proc->soRtnTable[kSlotOfId[R::id]];
}

// Calls the routine registered for R with the user words appended. A slot
// that holds SODummy is skipped: calling it through another signature would
// be undefined, and it does nothing anyway.
template <typename R, typename... Args>
inline int32_t call_routine(const VwProc* proc, Args... args) {
  VwSoRtn rtn = routine_in<R>(proc);
  if (rtn == dummy_routine()) return 0;
  return reinterpret_cast<typename R::Type>(rtn)(args..., proc->user1, proc->user2);
}

namespace so {

inline void character(const VwProc* p, int32_t ch) { call_routine<RtnChar>(p, ch); }
inline void special(const VwProc* p, int32_t code) { call_routine<RtnSpecial>(p, code, int32_t{1}); }
inline void attr(const VwProc* p, int32_t code, int32_t on) { call_routine<RtnAttr>(p, code, on); }
inline void para_mode(const VwProc* p, int32_t mode) { call_routine<RtnParaMode>(p, mode); }
inline void indents(const VwProc* p, uint32_t indent) {
  call_routine<RtnIndents>(p, static_cast<int32_t>(indent), int32_t{0}, int32_t{0});
}
inline void tabs_begin(const VwProc* p) { call_routine<RtnTabsBegin>(p); }
inline void tabs_end(const VwProc* p) { call_routine<RtnTabsEnd>(p); }
inline void tab_stop(const VwProc* p, const TabStopRec* stop) { call_routine<RtnTabStop>(p, stop); }
inline void margins(const VwProc* p, uint32_t left, uint32_t right) {
  call_routine<RtnMargins>(p, static_cast<int32_t>(left), static_cast<int32_t>(right));
}
inline void section(const VwProc* p) { call_routine<RtnSection>(p, int32_t{0}); }
inline void spacing(const VwProc* p, uint32_t height) {
  call_routine<RtnSpacing>(p, int32_t{3}, static_cast<int32_t>(height), int32_t{0}, int32_t{0});
}

// Reports a break and answers whether the read stops. With no break routine
// registered the read runs on through paragraph ends and stops at the end of
// the data, so a host cannot hang the filter by leaving the slot empty.
inline bool break_stops(const VwProc* p, int32_t type) {
  VwSoRtn rtn = routine_in<RtnBreak>(p);
  if (rtn == dummy_routine()) return type == VW_BREAK_END;
  return reinterpret_cast<SoBreakRtn>(rtn)(type, 0, p->user1, p->user2) == 1;
}

}  // namespace so
}  // namespace wmf
