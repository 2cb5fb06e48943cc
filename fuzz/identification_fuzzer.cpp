// Fuzz target: the structural identification. Any bytes, fed whole and in
// parts whose sizes the input's first byte seeds, give the same verdict,
// evidence and offset; a document's chain ends at the end of the data (its
// zero padding included), a damaged or whole document has its format
// record, and no more is read than there is.
//
// Input: byte 0 seeds the part sizes; the rest is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_host.h"
#include "host/forensics/identification.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint32_t seed = data[0] * 2654435761u + 1;
  const std::span<const uint8_t> file(data + 1, size - 1);
  const wmhost::Identification whole = wmhost::identify(file);
  wmhost::Identifier id;
  for (size_t i = 0; i < file.size();) {
    seed = seed * 1103515245u + 12345u;
    const size_t n = std::min<size_t>(1 + (seed >> 16) % 97, file.size() - i);
    if (!id.feed(file.subspan(i, n))) break;
    i += n;
  }
  const wmhost::Identification parts = id.finish();
  hostile::require(parts.verdict == whole.verdict, "parts changed the verdict");
  hostile::require(parts.evidence == whole.evidence, "parts changed the evidence");
  hostile::require(parts.offset == whole.offset && parts.goodRecords == whole.goodRecords,
                   "parts changed where the chain ends");
  hostile::require(whole.bytesRead <= file.size(), "read more than the file holds");
  hostile::require(!whole.evidence.empty(), "a verdict without evidence");
  if (whole.verdict == wmhost::Verdict::document) {
    hostile::require(whole.offset == file.size() && whole.formatRecord.has_value(),
                     "a document that is none");
    // Padding is two zeros at least, and nothing but zeros.
    const auto padding = file.last(static_cast<size_t>(std::min<uint64_t>(whole.paddingBytes, file.size())));
    hostile::require(whole.paddingBytes == 0 ||
                         (whole.paddingBytes >= 2 && padding.size() == whole.paddingBytes &&
                          std::all_of(padding.begin(), padding.end(), [](uint8_t b) { return b == 0; })),
                     "padding that is not zeros");
  }
  if (whole.verdict == wmhost::Verdict::damaged)
    hostile::require(whole.formatRecord.has_value() && whole.damage != wmhost::Damage::none,
                     "damaged without a format record");
  return 0;
}
