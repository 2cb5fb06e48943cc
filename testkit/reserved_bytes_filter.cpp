// libwmfilter-reserved-a5.so: the real filter, loaded from WMF_REAL_FILTER
// (or the path this build compiled in), with every call forwarded to it,
// except that each state block it hands out (VwGetData) has 0xA5 in every
// byte the published layout calls reserved. A host that reads only what the
// layout names reads the same documents through it as through the real
// one.
//
// The real library keeps working state of its own in some of those bytes,
// and a host gives back the blocks it took (VwSetData): a block that comes
// back as it was handed out gets its own bytes back first, so the library
// reads on as it would have. This is what any library that used those bytes
// for itself would do; a host sees only 0xA5 there.
#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

// The header declares the identity table const; this library's own copy is
// filled from the real library's as it loads.
#define VwWmOverlayId VwWmOverlayIdAsDeclared
#include "wmfilter/wmfilter.h"
#undef VwWmOverlayId
#include "testkit/reserved_state_bytes.h"

extern "C" VW_EXPORT VwOverlayIdEntry VwWmOverlayId[VW_OVERLAY_ENTRIES];
VwOverlayIdEntry VwWmOverlayId[VW_OVERLAY_ENTRIES];

namespace {

using Block = std::array<uint8_t, VW_SAVE_DATA_BYTES>;

using wmtestkit::kReservedFill;
constexpr const auto& kReserved = wmtestkit::kReservedStateBytes;

struct Real {
  void (*getRtns)(VwRtns*, uint16_t) = nullptr;
  uint16_t (*getInfo)(void*, uint16_t, void*) = nullptr;
  VwRtns rtns{};
};

Real& real() {
  static Real r;
  return r;
}

[[noreturn]] void giveUp(const char* what, const char* why) {
  std::fprintf(stderr, "libwmfilter-reserved-a5: %s: %s\n", what, why != nullptr ? why : "failed");
  std::abort();
}

// A block as handed out, by the reserved bytes it held.
std::mutex gMutex;
std::map<Block, std::array<uint8_t, kReserved.size()>> gHandedOut;

void getData(void* block, VwProc* proc) {
  Block b;
  real().rtns.GetData(b.data(), proc);
  std::array<uint8_t, kReserved.size()> own;
  for (size_t i = 0; i < kReserved.size(); ++i) {
    own[i] = b[kReserved[i]];
    b[kReserved[i]] = kReservedFill;
  }
  {
    std::lock_guard<std::mutex> lock(gMutex);
    gHandedOut[b] = own;
  }
  std::memcpy(block, b.data(), b.size());
}

void setData(const void* block, VwProc* proc) {
  Block b;
  std::memcpy(b.data(), block, b.size());
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (auto it = gHandedOut.find(b); it != gHandedOut.end())
      for (size_t i = 0; i < kReserved.size(); ++i) b[kReserved[i]] = it->second[i];
  }
  real().rtns.SetData(b.data(), proc);
}

__attribute__((constructor)) void loadRealFilter() {
  const char* path = std::getenv("WMF_REAL_FILTER");
  if (path == nullptr || *path == 0) path = WMF_REAL_FILTER_PATH;
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) giveUp(path, dlerror());
  Real& r = real();
  r.getRtns = reinterpret_cast<void (*)(VwRtns*, uint16_t)>(dlsym(handle, "VwGetRtns"));
  r.getInfo = reinterpret_cast<uint16_t (*)(void*, uint16_t, void*)>(dlsym(handle, "VwGetInfo"));
  const auto* identity = static_cast<const VwOverlayIdEntry*>(dlsym(handle, "VwWmOverlayId"));
  if (r.getRtns == nullptr || r.getInfo == nullptr || identity == nullptr)
    giveUp(path, "VwGetRtns, VwGetInfo or VwWmOverlayId missing");
  std::memcpy(VwWmOverlayId, identity, sizeof VwWmOverlayId);
  r.getRtns(&r.rtns, VW_RTNS_SLOTS);
}

}  // namespace

extern "C" VW_EXPORT uint16_t VwGetInfo(void* buf, uint16_t id, void* unused) {
  return real().getInfo(buf, id, unused);
}

extern "C" VW_EXPORT void VwGetRtns(VwRtns* rtns, uint16_t hostNumber) {
  real().getRtns(rtns, hostNumber);
  rtns->GetData = getData;
  rtns->SetData = setData;
}
