/*
 * Both wordings come from one sentence and differ only in " here"; when the record's start is
 * unknown, the offset given is where the data ends.
 */
#include "host/render/damage_note.h"

namespace wmhost {
namespace {

std::string sentence(const Truncation& t, const char* where) {
  std::string s = std::string("The document is cut short") + where + ": it ends inside ";
  if (t.recordStart)
    s += "the record at offset " + std::to_string(*t.recordStart);
  else
    s += "a record, at offset " + std::to_string(t.dataEnd);
  return s + ".";
}

}  // namespace

std::string damageLine(const Truncation& t) { return sentence(t, " here"); }

std::string damageDescription(const Truncation& t) { return sentence(t, ""); }

}  // namespace wmhost
