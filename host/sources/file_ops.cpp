/*
 * Passes a path on to HostFile and hands out its block; a failure leaves `out` untouched and
 * answers only -1.
 */
#include "host/sources/file_ops.h"

#include "host/sources/host_file.h"

namespace wmhost {

int32_t openWithoutDirectory(VwBlockFile** out, uint32_t kind, const void* target, uint32_t /*one*/) {
  if (kind != VW_OPEN_PATH || target == nullptr) return -1;
  int err = 0;
  HostFile* opened = HostFile::open(static_cast<const char*>(target), err);
  if (opened == nullptr) return -1;
  *out = opened->block();
  return 0;
}

}  // namespace wmhost
