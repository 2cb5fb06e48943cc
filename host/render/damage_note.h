// What a rendering of a cut document says of it, in the file itself: a
// closing line after the text, where a reader of the file sees that it stops
// short, and the same in the format's metadata. The words come from the
// damage the session found (host/model/damage.h).
#pragma once

#include <string>

#include "host/model/damage.h"

namespace wmhost {

// The closing line: "The document is cut short here: it ends inside the
// record at offset 1841."
std::string damageLine(const Truncation& t);

// The same for metadata, which stands apart from the text: "The document is
// cut short: it ends inside the record at offset 1841."
std::string damageDescription(const Truncation& t);

}  // namespace wmhost
