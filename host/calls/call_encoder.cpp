/*
 * Turns a Call into one JSON object by looking its routine up in a constant table that gives the
 * name and the role of each argument. The appending functions add to the caller's string without
 * clearing it, so a trace can grow in one buffer, and encodeCall and both printers go through
 * appendCall, so every way of showing a call gives the same text.
 */
#include "host/calls/call_encoder.h"

#include <ostream>

namespace wmhost {
namespace {

struct Spelling {
  int16_t routine;
  const char* name;
  const char* args[4];  // the roles, in order; null past the last
};

// A row with fewer than four roles is filled up with nulls, which end the argument loop in
// appendCall. A row with four has no null, so that loop also needs its bound.
const Spelling kSpellings[] = {
    {VW_SO_CHAR, "SoChar", {"ch"}},
    {VW_SO_SPECIAL, "SoSpecial", {"code", "count"}},
    {VW_SO_ATTR, "SoAttr", {"attr", "on"}},
    {VW_SO_PARA_MODE, "SoParaMode", {"mode"}},
    {VW_SO_INDENTS, "SoIndents", {"indent", "arg2", "arg3"}},
    {VW_SO_TABS_BEGIN, "SoTabsBegin", {}},
    {VW_SO_TABS_END, "SoTabsEnd", {}},
    {VW_SO_TAB_STOP, "SoTabStop", {"type", "alignChar", "leader", "position"}},
    {VW_SO_MARGINS, "SoMargins", {"left", "right"}},
    {VW_SO_BREAK, "SoBreak", {"type", "arg2"}},
    {VW_SO_SECTION, "SoSection", {"arg1"}},
    {VW_SO_SPACING, "SoSpacing", {"kind", "height", "arg3", "arg4"}},
};

const Spelling* spellingOf(int16_t routine) {
  for (const Spelling& s : kSpellings)
    if (s.routine == routine) return &s;
  return nullptr;
}

// Writes the comma first, so the object must already hold a member: role "ch" with 65 appends
// ,"ch":65. Roles are not escaped and must need no escaping.
void appendArg(std::string& out, const char* role, int64_t value) {
  out += ",\"";
  out += role;
  out += "\":";
  out += std::to_string(value);
}

}  // namespace

const char* routineName(int16_t routine) {
  const Spelling* s = spellingOf(routine);
  return s != nullptr ? s->name : nullptr;
}

void appendCall(std::string& out, const Call& call) {
  const Spelling* s = spellingOf(call.routine);
  out += "{\"call\":\"";
  // Without a row there are no roles to name, so the arguments are left out: id 99, if it has no
  // row, gives {"call":"routine 99"}.
  if (s == nullptr) {
    // Never made by the adapter; spelled so that a bad value still shows.
    out += "routine ";
    out += std::to_string(call.routine);
    out += "\"}";
    return;
  }
  out += s->name;
  out += '"';
  for (size_t i = 0; i < 4 && s->args[i] != nullptr; ++i) appendArg(out, s->args[i], call.args[i]);
  // The record's reserved field shows only when the filter broke its rule.
  if (call.routine == VW_SO_TAB_STOP && call.args[4] != 0) appendArg(out, "reserved", call.args[4]);
  out += '}';
}

std::string encodeCall(const Call& call) {
  std::string out;
  appendCall(out, call);
  return out;
}

void appendReadStart(std::string& out, uint64_t chunk) {
  out += "{\"entry\":\"VwStreamRead\",\"chunk\":";
  out += std::to_string(chunk);
  out += '}';
}

void PrintTo(const Call& call, std::ostream* out) { *out << encodeCall(call); }

std::ostream& operator<<(std::ostream& out, const Call& call) { return out << encodeCall(call); }

}  // namespace wmhost
