#include "testkit/recorder.h"

#include <memory>

namespace wmt {
namespace {

// The user words carry the recorder's address, low word first.
Recorder* self(uint32_t u1, uint32_t u2) { return Recorder::from(u1, u2); }

void add(uint32_t u1, uint32_t u2, std::string line) { self(u1, u2)->lines.push_back(std::move(line)); }

std::string join(const char* name, std::initializer_list<int32_t> args) {
  std::string line = name;
  for (int32_t a : args) line += " " + std::to_string(a);
  return line;
}

int32_t recChar(int32_t ch, uint32_t u1, uint32_t u2) {
  add(u1, u2, join("SoChar", {ch}));
  return 0;
}
int32_t recSpecial(int32_t code, int32_t n, uint32_t u1, uint32_t u2) {
  add(u1, u2, join("SoSpecial", {code, n}));
  return 0;
}
int32_t recAttr(int32_t attr, int32_t on, uint32_t u1, uint32_t u2) {
  add(u1, u2, join("SoAttr", {attr, on}));
  return 0;
}
int32_t recParaMode(int32_t mode, uint32_t u1, uint32_t u2) {
  add(u1, u2, join("SoParaMode", {mode}));
  return 0;
}
int32_t recIndents(int32_t indent, int32_t a, int32_t b, uint32_t u1, uint32_t u2) {
  add(u1, u2, join("SoIndents", {indent, a, b}));
  return 0;
}
int32_t recTabsBegin(uint32_t u1, uint32_t u2) {
  add(u1, u2, "SoTabsBegin");
  return 0;
}
int32_t recTabsEnd(uint32_t u1, uint32_t u2) {
  add(u1, u2, "SoTabsEnd");
  return 0;
}
int32_t recTabStop(const TabStopRec* stop, uint32_t u1, uint32_t u2) {
  add(u1, u2, "SoTabStop " + describe(*stop));
  return 0;
}
int32_t recMargins(int32_t left, int32_t right, uint32_t u1, uint32_t u2) {
  add(u1, u2, join("SoMargins", {left, right}));
  return 0;
}
int32_t recBreak(int32_t type, int32_t zero, uint32_t u1, uint32_t u2) {
  add(u1, u2, join("SoBreak", {type, zero}));
  return self(u1, u2)->onBreak(type);
}
int32_t recSection(int32_t zero, uint32_t u1, uint32_t u2) {
  add(u1, u2, join("SoSection", {zero}));
  return 0;
}
int32_t recSpacing(int32_t kind, int32_t height, int32_t a, int32_t b, uint32_t u1, uint32_t u2) {
  add(u1, u2, join("SoSpacing", {kind, height, a, b}));
  return 0;
}

struct Entry {
  int16_t id;
  VwSoRtn rtn;
};

const Entry kRoutines[] = {
    {VW_SO_CHAR, reinterpret_cast<VwSoRtn>(recChar)},
    {VW_SO_SPECIAL, reinterpret_cast<VwSoRtn>(recSpecial)},
    {VW_SO_ATTR, reinterpret_cast<VwSoRtn>(recAttr)},
    {VW_SO_PARA_MODE, reinterpret_cast<VwSoRtn>(recParaMode)},
    {VW_SO_INDENTS, reinterpret_cast<VwSoRtn>(recIndents)},
    {VW_SO_TABS_BEGIN, reinterpret_cast<VwSoRtn>(recTabsBegin)},
    {VW_SO_TABS_END, reinterpret_cast<VwSoRtn>(recTabsEnd)},
    {VW_SO_TAB_STOP, reinterpret_cast<VwSoRtn>(recTabStop)},
    {VW_SO_MARGINS, reinterpret_cast<VwSoRtn>(recMargins)},
    {VW_SO_BREAK, reinterpret_cast<VwSoRtn>(recBreak)},
    {VW_SO_SECTION, reinterpret_cast<VwSoRtn>(recSection)},
    {VW_SO_SPACING, reinterpret_cast<VwSoRtn>(recSpacing)},
};

}  // namespace

std::string describe(const TabStopRec& stop) {
  std::string text = "type=" + std::to_string(stop.type) + " align=" + std::to_string(stop.alignChar) +
                     " leader=" + std::to_string(stop.leader) + " pos=" + std::to_string(stop.position);
  if (stop.reserved != 0) text += " reserved=" + std::to_string(stop.reserved);
  return text;
}

Recorder* Recorder::from(uint32_t u1, uint32_t u2) {
  const uint64_t bits = (static_cast<uint64_t>(u2) << 32) | u1;
  return reinterpret_cast<Recorder*>(static_cast<uintptr_t>(bits));
}

uint32_t Recorder::user1() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)); }
uint32_t Recorder::user2() const {
  return static_cast<uint32_t>(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)) >> 32);
}

VwSoRtn Recorder::routineFor(int16_t id) {
  for (const Entry& e : kRoutines)
    if (e.id == id) return e.rtn;
  return nullptr;
}

void Recorder::attach(VwProc* proc, void (*setSoRtn)(int16_t, VwSoRtn, VwProc*),
                      void (*setUser)(uint32_t, uint32_t, VwProc*)) {
  for (const Entry& e : kRoutines) setSoRtn(e.id, e.rtn, proc);
  setUser(user1(), user2(), proc);
}

void Recorder::attachOne(VwProc* proc, int16_t id) {
  VwSetSoRtn(id, routineFor(id), proc);
  VwSetUser(user1(), user2(), proc);
}

std::function<int32_t(int32_t)> Recorder::stopAlways() {
  return [](int32_t) { return 1; };
}

std::function<int32_t(int32_t)> Recorder::stopAtEnd() {
  return [](int32_t type) { return type == VW_BREAK_END ? 1 : 0; };
}

std::function<int32_t(int32_t)> Recorder::answers(std::vector<int32_t> script) {
  auto state = std::make_shared<std::pair<std::vector<int32_t>, size_t>>(std::move(script), 0);
  return [state](int32_t) {
    auto& [queue, next] = *state;
    return next < queue.size() ? queue[next++] : 1;
  };
}

}  // namespace wmt
