/*
 * Hands out references into function-local maps keyed by size in MiB; map nodes do not move, so a
 * reference stays valid as later sizes are added.
 */
#include "bench/support/documents.h"

#include <map>

namespace wmb {

const Bytes& typicalDocument(size_t mib) {
  static std::map<size_t, Bytes> made;
  auto it = made.find(mib);
  if (it == made.end()) it = made.emplace(mib, randomdoc::typical(mib * kMiB, kTypicalSeed)).first;
  return it->second;
}

const Bytes& plainFile(size_t mib) {
  static std::map<size_t, Bytes> made;
  auto it = made.find(mib);
  if (it == made.end()) it = made.emplace(mib, randomdoc::plain(mib * kMiB, kPlainSeed)).first;
  return it->second;
}

}  // namespace wmb
