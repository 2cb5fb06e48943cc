// The benchmark documents: a typical WordMARC document made by the
// writer, and a file of plain text that is not WordMARC, at any size. Each
// size is made once per process and kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "writer/doc_builder.h"

namespace wmb {

using wmwriter::Bytes;
inline constexpr size_t kMiB = size_t{1} << 20;

// At least `bytes` bytes: a format record with 10 tab stops, then paragraphs
// of 1 to 5 records of about 80 data bytes, an escape every 20 data bytes on
// average drawn from every type, a decimal tab line now and then, and now
// and then a new format record.
Bytes makeTypicalDocument(size_t bytes, uint32_t seed);

// Exactly `bytes` bytes of words and line ends, with no escape byte in
// them: identification scans it to the end.
Bytes makePlainFile(size_t bytes, uint32_t seed);

// The documents of `mib` MiB that every benchmark shares.
const Bytes& typicalDocument(size_t mib);
const Bytes& plainFile(size_t mib);

}  // namespace wmb
