// Whether a document's data ended inside a record, as a cut file's does, and
// where: what the session finds out (host/forensics/truncation.h) and the
// renderers that report it (the JSON model) are told.
#pragma once

#include <cstdint>
#include <optional>

namespace wmhost {

struct Truncation {
  bool endsInsideRecord = false;
  uint64_t dataEnd = 0;  // the data's length: the offset at which it was cut
  // Where the record the end cuts starts, where the length fields show it.
  std::optional<uint64_t> recordStart;
};

}  // namespace wmhost
