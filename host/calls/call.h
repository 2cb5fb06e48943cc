// One output call as a value: the routine's id and its arguments in the
// order the routine takes them. The adapter (host/calls/output_adapter.h) makes
// one per call the filter makes, the encoder (host/calls/call_encoder.h) spells
// it, and tests compare recorded calls with the values made here:
//   EXPECT_EQ(rec.calls, (Calls{SoAttr(4, 1), SoChar(65)}));
#pragma once

#include <array>
#include <cstdint>

#include "wmfilter/wmfilter.h"

namespace wmhost {

struct Call {
  int16_t routine = 0;  // VW_SO_*
  // SoTabStop: type, alignChar, leader, position, reserved; a call without
  // a record has -1 in all five. Arguments a routine does not take are 0.
  std::array<int64_t, 5> args{};

  bool operator==(const Call&) const = default;
  bool isTabStopWithoutRecord() const { return routine == VW_SO_TAB_STOP && args[0] < 0; }
};

// A call of each routine, named as the routine is.
namespace calls {

inline Call SoChar(int32_t ch) { return {VW_SO_CHAR, {ch}}; }
inline Call SoSpecial(int32_t code, int32_t count) { return {VW_SO_SPECIAL, {code, count}}; }
inline Call SoAttr(int32_t attr, int32_t on) { return {VW_SO_ATTR, {attr, on}}; }
inline Call SoParaMode(int32_t mode) { return {VW_SO_PARA_MODE, {mode}}; }
inline Call SoIndents(int32_t indent, int32_t unused1, int32_t unused2) {
  return {VW_SO_INDENTS, {indent, unused1, unused2}};
}
inline Call SoTabsBegin() { return {VW_SO_TABS_BEGIN, {}}; }
inline Call SoTabsEnd() { return {VW_SO_TABS_END, {}}; }
inline Call SoTabStop(uint16_t type, uint16_t alignChar, uint16_t leader, uint32_t position,
                      uint16_t reserved = 0) {
  return {VW_SO_TAB_STOP, {type, alignChar, leader, position, reserved}};
}
inline Call SoTabStop(const TabStopRec* stop) {
  if (stop == nullptr) return {VW_SO_TAB_STOP, {-1, -1, -1, -1, -1}};
  return SoTabStop(stop->type, stop->alignChar, stop->leader, stop->position, stop->reserved);
}
inline Call SoMargins(int32_t left, int32_t right) { return {VW_SO_MARGINS, {left, right}}; }
inline Call SoBreak(int32_t type, int32_t unused) { return {VW_SO_BREAK, {type, unused}}; }
inline Call SoSection(int32_t unused) { return {VW_SO_SECTION, {unused}}; }
inline Call SoSpacing(int32_t kind, int32_t height, int32_t unused1, int32_t unused2) {
  return {VW_SO_SPACING, {kind, height, unused1, unused2}};
}

}  // namespace calls

// The record of a SoTabStop call (one with a record).
inline TabStopRec tabStopOf(const Call& call) {
  TabStopRec stop{};
  stop.type = static_cast<uint16_t>(call.args[0]);
  stop.alignChar = static_cast<uint16_t>(call.args[1]);
  stop.leader = static_cast<uint16_t>(call.args[2]);
  stop.position = static_cast<uint32_t>(call.args[3]);
  stop.reserved = static_cast<uint16_t>(call.args[4]);
  return stop;
}

}  // namespace wmhost
