// The adapter from a host's C++ object to the twelve C output routines: each
// routine makes the Call (host/calls/call.h), finds its target from the user words
// and hands it over with target->onCall(call), whose answer the routine
// returns (the filter reads only SoBreak's). Target is the concrete type, so
// the call is direct and inlines: a routine costs what the target's onCall
// costs, nothing more.
//
//   OutputRoutines<Recorder>::attach(proc, words.user1(), words.user2(), VwSetSoRtn, VwSetUser);
//
// A target type with a table of character rooms (host/calls/char_room.h)
// has most of its SoChar calls written straight into them.
// Binding says how user words name a target: by default the host's table
// (host/calls/user_words.h); FixedTarget<object> always answers that one object
// (and can tell it the words, for a host that checks them).
// Words that name nothing make a routine do nothing, and SoBreak answer 1,
// so that the filter stops reading for nobody.
#pragma once

#include <cstdint>
#include <type_traits>

#include "host/calls/call.h"
#include "host/calls/char_room.h"
#include "host/calls/user_words.h"
#include "wmfilter/wmfilter.h"

namespace wmhost {

struct ByUserWords {
  template <typename Target>
  static Target* find(uint32_t user1, uint32_t user2) {
    return UserWords::find<Target>(user1, user2);
  }
};

// One object for every pair of words; an object with noteWords(user1,
// user2) is told the words of each call before it gets the call.
template <auto& object>
struct FixedTarget {
  template <typename Target>
  static Target* find(uint32_t user1, uint32_t user2) {
    if constexpr (requires { object.noteWords(user1, user2); }) object.noteWords(user1, user2);
    return &object;
  }
};

template <typename Target, typename Binding = ByUserWords>
class OutputRoutines {
 public:
  using SetSoRtn = void (*)(int16_t id, VwSoRtn rtn, VwProc* proc);
  using SetUser = void (*)(uint32_t user1, uint32_t user2, VwProc* proc);

  // Registers every routine on `proc` (through the library's VwSetSoRtn or
  // a loaded table's) and the user words.
  static void attach(VwProc* proc, uint32_t user1, uint32_t user2, SetSoRtn setSoRtn, SetUser setUser) {
    for (const Entry& e : kEntries) setSoRtn(e.id, e.rtn, proc);
    setUser(user1, user2, proc);
  }

  // The routine for an id, or null.
  static VwSoRtn routineFor(int16_t id) {
    for (const Entry& e : kEntries)
      if (e.id == id) return e.rtn;
    return nullptr;
  }

  // A target with rooms for its characters (host/calls/char_room.h) takes
  // most of them there, with no lookup.
  // The rest goes to a routine of its own, so the room's path keeps every
  // argument where it came and needs no registers saved.
  static int32_t soChar(int32_t ch, uint32_t u1, uint32_t u2) {
    if constexpr (std::is_same_v<Binding, ByUserWords> && requires { Target::charRooms; }) {
      if (putInRoom(Target::charRooms, ch, u1, u2)) return 0;
      return soCharElsewhere(ch, u1, u2);
    } else {
      return deliver(VW_SO_CHAR, u1, u2, [&] { return calls::SoChar(ch); });
    }
  }
  static int32_t soSpecial(int32_t code, int32_t count, uint32_t u1, uint32_t u2) {
    return deliver(VW_SO_SPECIAL, u1, u2, [&] { return calls::SoSpecial(code, count); });
  }
  static int32_t soAttr(int32_t attr, int32_t on, uint32_t u1, uint32_t u2) {
    return deliver(VW_SO_ATTR, u1, u2, [&] { return calls::SoAttr(attr, on); });
  }
  static int32_t soParaMode(int32_t mode, uint32_t u1, uint32_t u2) {
    return deliver(VW_SO_PARA_MODE, u1, u2, [&] { return calls::SoParaMode(mode); });
  }
  static int32_t soIndents(int32_t indent, int32_t a, int32_t b, uint32_t u1, uint32_t u2) {
    return deliver(VW_SO_INDENTS, u1, u2, [&] { return calls::SoIndents(indent, a, b); });
  }
  static int32_t soTabsBegin(uint32_t u1, uint32_t u2) {
    return deliver(VW_SO_TABS_BEGIN, u1, u2, [] { return calls::SoTabsBegin(); });
  }
  static int32_t soTabsEnd(uint32_t u1, uint32_t u2) {
    return deliver(VW_SO_TABS_END, u1, u2, [] { return calls::SoTabsEnd(); });
  }
  static int32_t soTabStop(const TabStopRec* stop, uint32_t u1, uint32_t u2) {
    return deliver(VW_SO_TAB_STOP, u1, u2, [&] { return calls::SoTabStop(stop); });
  }
  static int32_t soMargins(int32_t left, int32_t right, uint32_t u1, uint32_t u2) {
    return deliver(VW_SO_MARGINS, u1, u2, [&] { return calls::SoMargins(left, right); });
  }
  static int32_t soBreak(int32_t type, int32_t unused, uint32_t u1, uint32_t u2) {
    return deliver(VW_SO_BREAK, u1, u2, [&] { return calls::SoBreak(type, unused); });
  }
  static int32_t soSection(int32_t unused, uint32_t u1, uint32_t u2) {
    return deliver(VW_SO_SECTION, u1, u2, [&] { return calls::SoSection(unused); });
  }
  static int32_t soSpacing(int32_t kind, int32_t height, int32_t a, int32_t b, uint32_t u1, uint32_t u2) {
    return deliver(VW_SO_SPACING, u1, u2, [&] { return calls::SoSpacing(kind, height, a, b); });
  }

 private:
  [[gnu::noinline]] static int32_t soCharElsewhere(int32_t ch, uint32_t u1, uint32_t u2) {
    return deliver(VW_SO_CHAR, u1, u2, [&] { return calls::SoChar(ch); });
  }

  // The call is made only once its target is found: made before, it would
  // be built in memory ahead of the lookup's loads and read back, where made
  // after it stays in registers and the target's test of its routine folds
  // away, so SoChar costs a lookup and what the target does with the code.
  template <typename MakeCall>
  static int32_t deliver(int16_t routine, uint32_t u1, uint32_t u2, MakeCall makeCall) {
    Target* target = Binding::template find<Target>(u1, u2);
    if (target == nullptr) return routine == VW_SO_BREAK ? 1 : 0;
    const Call call = makeCall();
    if constexpr (std::is_void_v<decltype(target->onCall(call))>) {
      target->onCall(call);
      return 0;
    } else {
      return target->onCall(call);
    }
  }

  struct Entry {
    int16_t id;
    VwSoRtn rtn;
  };
  static inline const Entry kEntries[] = {
      {VW_SO_CHAR, reinterpret_cast<VwSoRtn>(soChar)},
      {VW_SO_SPECIAL, reinterpret_cast<VwSoRtn>(soSpecial)},
      {VW_SO_ATTR, reinterpret_cast<VwSoRtn>(soAttr)},
      {VW_SO_PARA_MODE, reinterpret_cast<VwSoRtn>(soParaMode)},
      {VW_SO_INDENTS, reinterpret_cast<VwSoRtn>(soIndents)},
      {VW_SO_TABS_BEGIN, reinterpret_cast<VwSoRtn>(soTabsBegin)},
      {VW_SO_TABS_END, reinterpret_cast<VwSoRtn>(soTabsEnd)},
      {VW_SO_TAB_STOP, reinterpret_cast<VwSoRtn>(soTabStop)},
      {VW_SO_MARGINS, reinterpret_cast<VwSoRtn>(soMargins)},
      {VW_SO_BREAK, reinterpret_cast<VwSoRtn>(soBreak)},
      {VW_SO_SECTION, reinterpret_cast<VwSoRtn>(soSection)},
      {VW_SO_SPACING, reinterpret_cast<VwSoRtn>(soSpacing)},
  };
};

}  // namespace wmhost
