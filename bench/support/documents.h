// The benchmark documents: the test kit's typical document and plain file
// (testkit/random_document.h) at any size. Each size is made once per
// process and kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "testkit/random_document.h"

namespace wmb {

using wmwriter::Bytes;
inline constexpr size_t kMiB = size_t{1} << 20;

// The seeds every figure was measured with.
inline constexpr uint32_t kTypicalSeed = 1;
inline constexpr uint32_t kPlainSeed = 2;

// The documents of `mib` MiB that every benchmark shares.
const Bytes& typicalDocument(size_t mib);
const Bytes& plainFile(size_t mib);

}  // namespace wmb
