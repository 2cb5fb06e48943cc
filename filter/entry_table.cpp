// The entry-point table a host fills with VwGetRtns: the one place that
// names every entry point, the reader's among them.
#include <cstddef>
#include <cstring>

#include "wmfilter/wmfilter.h"

namespace {

constexpr VwRtns kEntryPoints = {
    VwStreamOpen,  VwStreamSection, VwStreamRead, VwStreamTell,       VwStreamSeek, VwGetInfo, VwGetData,
    VwSetData,     VwLocalUp,       VwLocalDown,  VwAllocProc,        VwFreeProc,   VwSetUser, VwSetSoRtn,
    VwStreamClose, nullptr,         nullptr,      VwStreamReadRecord, VwDoSpecial,
};

static_assert(sizeof(VwRtns) == VW_RTNS_SLOTS * sizeof(void*));

}  // namespace

extern "C" {

void VwGetRtns(VwRtns* rtns, uint16_t hostNumber) {
  // Slots 0 to 17 always; slot 18 only for a host that says its table has
  // one, since an older host's table may end before it.
  std::memcpy(rtns, &kEntryPoints, offsetof(VwRtns, DoSpecial));
  if (hostNumber >= VW_RTNS_SLOTS) rtns->DoSpecial = kEntryPoints.DoSpecial;
}

}  // extern "C"
