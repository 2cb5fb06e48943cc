// What a host may expect of every output call, whatever the document: each
// argument within the set its routine documents (no -1 character), tab
// stops only between SoTabsBegin and SoTabsEnd, at most 100 of them. The
// fuzz targets check the calls as they come; the tests check recorded
// calls (testkit/recorder.h) with firstBadCall.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/calls/call_encoder.h"
#include "host/calls/output_adapter.h"
#include "host/calls/user_words.h"
#include "wmfilter/wmfilter.h"

namespace hostile {

inline bool validChar(int32_t ch) { return ch >= 0 && ch <= 255; }
inline bool validSpecial(int32_t code, int32_t count) {
  return count == 1 && (code == VW_SPECIAL_TAB || code == VW_SPECIAL_BYTE7 || code == VW_SPECIAL_ESC3 ||
                        code == VW_SPECIAL_BYTE6 || code == VW_SPECIAL_BYTE5);
}
inline bool validAttr(int32_t attr, int32_t on) {
  return (on == 0 || on == 1) && (attr == VW_ATTR_2 || attr == VW_ATTR_3 || attr == VW_ATTR_4 ||
                                  attr == VW_ATTR_ABOVE || attr == VW_ATTR_BELOW || attr == VW_ATTR_12);
}
inline bool validParaMode(int32_t mode) {
  return mode == VW_PARA_MODE_NORMAL || mode == VW_PARA_MODE_SPECIAL;
}
inline bool validBreak(int32_t type, int32_t zero) {
  return zero == 0 && (type == VW_BREAK_PARAGRAPH || type == VW_BREAK_END);
}
inline bool validSpacing(int32_t kind, int32_t height, int32_t a, int32_t b) {
  // lineSpacing is 16 bits of half-lines of 120 twips.
  return kind == 3 && a == 0 && b == 0 && height >= 0 && height <= 65535 * 120 && height % 120 == 0;
}
inline bool validTabStop(const TabStopRec& stop) {
  if (stop.leader != 32 || stop.reserved != 0) return false;
  if (stop.type == VW_TAB_PLAIN) return stop.alignChar == 0;
  return stop.type == VW_TAB_ALIGNED && stop.alignChar <= 255;
}

// Follows SoTabsBegin / SoTabStop / SoTabsEnd.
struct TabListTracker {
  bool open = false;
  int stops = 0;
  bool begin() {
    const bool ok = !open;
    open = true;
    stops = 0;
    return ok;
  }
  bool stop() { return open && ++stops <= 100; }
  bool end() {
    const bool ok = open;
    open = false;
    return ok;
  }
};

// Whether one call keeps the rules of its routine; follows the tab list.
inline bool keepsRules(const wmhost::Call& call, TabListTracker& tabs) {
  auto arg = [&](size_t i) { return static_cast<int32_t>(call.args[i]); };
  switch (call.routine) {
    case VW_SO_CHAR: return validChar(arg(0));
    case VW_SO_SPECIAL: return validSpecial(arg(0), arg(1));
    case VW_SO_ATTR: return validAttr(arg(0), arg(1));
    case VW_SO_PARA_MODE: return validParaMode(arg(0));
    case VW_SO_INDENTS: return arg(1) == 0 && arg(2) == 0;
    case VW_SO_TABS_BEGIN: return tabs.begin();
    case VW_SO_TABS_END: return tabs.end();
    case VW_SO_TAB_STOP:
      return !call.isTabStopWithoutRecord() && tabs.stop() && validTabStop(wmhost::tabStopOf(call));
    case VW_SO_MARGINS: return true;
    case VW_SO_BREAK: return validBreak(arg(0), arg(1));
    case VW_SO_SECTION: return arg(0) == 0;
    case VW_SO_SPACING: return validSpacing(arg(0), arg(1), arg(2), arg(3));
    default: return false;
  }
}

// The first recorded call that breaks a rule, in the trace language, or ""
// when every call keeps them all and no tab list is left open.
inline std::string firstBadCall(const std::vector<wmhost::Call>& calls) {
  TabListTracker tabs;
  for (const wmhost::Call& call : calls)
    if (!keepsRules(call, tabs)) return wmhost::encodeCall(call);
  if (tabs.open) return "(a tab list left open)";
  return "";
}

}  // namespace hostile

namespace hostile {

// Output routines that check every call as it comes, for hosts that read
// many documents: no recorded calls, only counts and the first broken rule.
struct Checker {
  Checker() : words(this) {}
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

  // What the break routine answers; the default stops at the end only.
  int32_t (*answer)(Checker& self, int32_t type) = [](Checker&, int32_t type) {
    return type == VW_BREAK_END ? 1 : 0;
  };
  void* context = nullptr;  // for `answer`
  uint64_t calls = 0;
  uint64_t chars = 0;
  uint64_t breaks = 0;
  int32_t lastBreak = 0;
  std::string firstBad;  // "" while every call kept the rules
  TabListTracker tabs;
  void (*onBad)(const std::string& what) = nullptr;  // e.g. abort, in a fuzz target
  wmhost::UserWords words;

  void bad(const std::string& what) {
    if (firstBad.empty()) firstBad = what;
    if (onBad) onBad(what);
  }

  // Each call, from the adapter. A break also finds no tab list open.
  int32_t onCall(const wmhost::Call& call) {
    ++calls;
    bool ok = keepsRules(call, tabs);
    if (call.routine == VW_SO_CHAR) ++chars;
    if (call.routine == VW_SO_BREAK) {
      ++breaks;
      ok = ok && !tabs.open;
    }
    if (!ok) bad(wmhost::encodeCall(call));
    if (call.routine != VW_SO_BREAK) return 0;
    const int32_t type = static_cast<int32_t>(call.args[0]);
    const int32_t a = answer(*this, type);
    if (a == 1) lastBreak = type;
    return a;
  }

  // Registers every routine through `setSoRtn` (the library's, or a loaded
  // table's) and the user words through `setUser`.
  void attach(VwProc* proc, void (*setSoRtn)(int16_t, VwSoRtn, VwProc*) = VwSetSoRtn,
              void (*setUser)(uint32_t, uint32_t, VwProc*) = VwSetUser) {
    wmhost::OutputRoutines<Checker>::attach(proc, words.user1(), words.user2(), setSoRtn, setUser);
  }
};

}  // namespace hostile
