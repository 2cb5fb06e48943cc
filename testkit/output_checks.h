// What a host may expect of every output call, whatever the document: each
// argument within the set its routine documents (no -1 character), tab
// stops only between SoTabsBegin and SoTabsEnd, at most 100 of them. The
// fuzz targets check the calls as they come; the tests check recorded
// lines (testkit/recorder.h) with firstBadLine.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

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

// The first recorded line that breaks a rule, or "" when every line keeps
// them all and no tab list is left open.
inline std::string firstBadLine(const std::vector<std::string>& lines) {
  TabListTracker tabs;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string name;
    in >> name;
    std::vector<int64_t> args;
    bool ok = true;
    if (name == "SoTabStop") {
      TabStopRec stop{};
      std::string field;
      while (in >> field) {
        const auto eq = field.find('=');
        const std::string key = field.substr(0, eq);
        const long long value = std::stoll(field.substr(eq + 1));
        if (key == "type")
          stop.type = static_cast<uint16_t>(value);
        else if (key == "align")
          stop.alignChar = static_cast<uint16_t>(value);
        else if (key == "leader")
          stop.leader = static_cast<uint16_t>(value);
        else if (key == "reserved")
          stop.reserved = static_cast<uint16_t>(value);
      }
      ok = tabs.stop() && validTabStop(stop);
    } else {
      for (int64_t v; in >> v;) args.push_back(v);
      auto arg = [&](size_t i) { return i < args.size() ? static_cast<int32_t>(args[i]) : INT32_MIN; };
      if (name == "SoChar")
        ok = args.size() == 1 && validChar(arg(0));
      else if (name == "SoSpecial")
        ok = args.size() == 2 && validSpecial(arg(0), arg(1));
      else if (name == "SoAttr")
        ok = args.size() == 2 && validAttr(arg(0), arg(1));
      else if (name == "SoParaMode")
        ok = args.size() == 1 && validParaMode(arg(0));
      else if (name == "SoIndents")
        ok = args.size() == 3 && arg(1) == 0 && arg(2) == 0;
      else if (name == "SoTabsBegin")
        ok = args.empty() && tabs.begin();
      else if (name == "SoTabsEnd")
        ok = args.empty() && tabs.end();
      else if (name == "SoMargins")
        ok = args.size() == 2;
      else if (name == "SoBreak")
        ok = args.size() == 2 && validBreak(arg(0), arg(1));
      else if (name == "SoSection")
        ok = args.size() == 1 && arg(0) == 0;
      else if (name == "SoSpacing")
        ok = args.size() == 4 && validSpacing(arg(0), arg(1), arg(2), arg(3));
      else
        ok = false;
    }
    if (!ok) return line;
  }
  if (tabs.open) return "(a tab list left open)";
  return "";
}

}  // namespace hostile

namespace hostile {

// Output routines that check every call as it comes, for hosts that read
// many documents: no text lines, only counts and the first broken rule.
// The user words carry the Checker's address.
struct Checker {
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

  void bad(const std::string& what) {
    if (firstBad.empty()) firstBad = what;
    if (onBad) onBad(what);
  }
  void check(bool ok, const char* routine) {
    ++calls;
    if (!ok) bad(routine);
  }

  static Checker& of(uint32_t u1, uint32_t u2) {
    const uint64_t bits = (static_cast<uint64_t>(u2) << 32) | u1;
    return *reinterpret_cast<Checker*>(static_cast<uintptr_t>(bits));
  }
  uint32_t user1() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)); }
  uint32_t user2() const {
    return static_cast<uint32_t>(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)) >> 32);
  }

  static int32_t soChar(int32_t ch, uint32_t u1, uint32_t u2) {
    Checker& c = of(u1, u2);
    ++c.chars;
    c.check(validChar(ch), "SoChar");
    return 0;
  }
  static int32_t soSpecial(int32_t code, int32_t n, uint32_t u1, uint32_t u2) {
    of(u1, u2).check(validSpecial(code, n), "SoSpecial");
    return 0;
  }
  static int32_t soAttr(int32_t attr, int32_t on, uint32_t u1, uint32_t u2) {
    of(u1, u2).check(validAttr(attr, on), "SoAttr");
    return 0;
  }
  static int32_t soParaMode(int32_t mode, uint32_t u1, uint32_t u2) {
    of(u1, u2).check(validParaMode(mode), "SoParaMode");
    return 0;
  }
  static int32_t soIndents(int32_t, int32_t a, int32_t b, uint32_t u1, uint32_t u2) {
    of(u1, u2).check(a == 0 && b == 0, "SoIndents");
    return 0;
  }
  static int32_t soTabsBegin(uint32_t u1, uint32_t u2) {
    Checker& c = of(u1, u2);
    c.check(c.tabs.begin(), "SoTabsBegin");
    return 0;
  }
  static int32_t soTabsEnd(uint32_t u1, uint32_t u2) {
    Checker& c = of(u1, u2);
    c.check(c.tabs.end(), "SoTabsEnd");
    return 0;
  }
  static int32_t soTabStop(const TabStopRec* stop, uint32_t u1, uint32_t u2) {
    Checker& c = of(u1, u2);
    c.check(stop != nullptr && c.tabs.stop() && validTabStop(*stop), "SoTabStop");
    return 0;
  }
  static int32_t soMargins(int32_t, int32_t, uint32_t u1, uint32_t u2) {
    of(u1, u2).check(true, "SoMargins");
    return 0;
  }
  static int32_t soBreak(int32_t type, int32_t zero, uint32_t u1, uint32_t u2) {
    Checker& c = of(u1, u2);
    ++c.breaks;
    c.check(validBreak(type, zero) && !c.tabs.open, "SoBreak");
    const int32_t a = c.answer(c, type);
    if (a == 1) c.lastBreak = type;
    return a;
  }
  static int32_t soSection(int32_t zero, uint32_t u1, uint32_t u2) {
    of(u1, u2).check(zero == 0, "SoSection");
    return 0;
  }
  static int32_t soSpacing(int32_t kind, int32_t height, int32_t a, int32_t b, uint32_t u1, uint32_t u2) {
    of(u1, u2).check(validSpacing(kind, height, a, b), "SoSpacing");
    return 0;
  }

  // Registers every routine through `setSoRtn` (the library's, or a loaded
  // table's) and the user words through `setUser`.
  void attach(VwProc* proc, void (*setSoRtn)(int16_t, VwSoRtn, VwProc*) = VwSetSoRtn,
              void (*setUser)(uint32_t, uint32_t, VwProc*) = VwSetUser) {
    setSoRtn(VW_SO_CHAR, reinterpret_cast<VwSoRtn>(soChar), proc);
    setSoRtn(VW_SO_SPECIAL, reinterpret_cast<VwSoRtn>(soSpecial), proc);
    setSoRtn(VW_SO_ATTR, reinterpret_cast<VwSoRtn>(soAttr), proc);
    setSoRtn(VW_SO_PARA_MODE, reinterpret_cast<VwSoRtn>(soParaMode), proc);
    setSoRtn(VW_SO_INDENTS, reinterpret_cast<VwSoRtn>(soIndents), proc);
    setSoRtn(VW_SO_TABS_BEGIN, reinterpret_cast<VwSoRtn>(soTabsBegin), proc);
    setSoRtn(VW_SO_TABS_END, reinterpret_cast<VwSoRtn>(soTabsEnd), proc);
    setSoRtn(VW_SO_TAB_STOP, reinterpret_cast<VwSoRtn>(soTabStop), proc);
    setSoRtn(VW_SO_MARGINS, reinterpret_cast<VwSoRtn>(soMargins), proc);
    setSoRtn(VW_SO_BREAK, reinterpret_cast<VwSoRtn>(soBreak), proc);
    setSoRtn(VW_SO_SECTION, reinterpret_cast<VwSoRtn>(soSection), proc);
    setSoRtn(VW_SO_SPACING, reinterpret_cast<VwSoRtn>(soSpacing), proc);
    setUser(user1(), user2(), proc);
  }
};

}  // namespace hostile
