// Information queries and the identity table.
#include <cstring>

#include "filter/instance.h"

namespace {

static_assert(sizeof(VwOverlayIdEntry) == 44);
static_assert(offsetof(VwOverlayIdEntry, fileType) == 2);
static_assert(offsetof(VwOverlayIdEntry, typeName) == 3);

// The build stamp. A reproducible build passes its own (from
// SOURCE_DATE_EPOCH); otherwise the compiler's, in the same forms.
#ifdef WMF_BUILD_DATE
constexpr char kBuildDate[] = WMF_BUILD_DATE;
// Only the date macro is tested, so a build that defines it must define the time macro too.
constexpr char kBuildTime[] = WMF_BUILD_TIME;
#else
constexpr char kBuildDate[] = __DATE__;
constexpr char kBuildTime[] = __TIME__;
#endif
// The size counts the terminating NUL: 11 characters make 12 bytes. A stamp of another length
// stops the build.
static_assert(sizeof(kBuildDate) == VW_BUILD_DATE_BYTES, "build date is Mmm dd yyyy");
static_assert(sizeof(kBuildTime) == VW_BUILD_TIME_BYTES, "build time is hh:mm:ss");
static_assert(offsetof(VwProc, soRtnTable) == VW_ROUTINE_TABLE_OFFSET);

// Copies bytes, so buf needs no alignment; the value lands in the machine's own byte order.
void store_u16(void* buf, uint16_t value) { std::memcpy(buf, &value, sizeof value); }

}  // namespace

extern "C" {

// Entries after the first are zero-filled: 440 bytes at 44 each make ten, one of them in use.
const VwOverlayIdEntry VwWmOverlayId[VW_OVERLAY_ENTRIES] = {
    {VW_FILTER_ID, VW_FILE_TYPE, VW_FILE_TYPE_NAME},
};
static_assert(sizeof(VwWmOverlayId) == 440);

// Returns 1 once the answer is written, or 0 with buf untouched for an unknown id. No buffer size
// is passed, so the caller must provide room for the id asked: two bytes for the numbers, four for
// the magic, 12 for the date, 9 for the time.
uint16_t VwGetInfo(void* buf, uint16_t id, void* /*unused*/) {
  switch (id) {
    case VW_INFO_STATE_SIZE: store_u16(buf, VW_SAVE_DATA_BYTES); return 1;
    case VW_INFO_ROUTINE_TABLE: store_u16(buf, offsetof(VwProc, soRtnTable)); return 1;
    case VW_INFO_CONSTANT_3: store_u16(buf, 0); return 1;
    case VW_INFO_CONSTANT_4: store_u16(buf, 400); return 1;
    case VW_INFO_IDENTITY_TABLE_SIZE: store_u16(buf, sizeof VwWmOverlayId); return 1;
    case VW_INFO_IDENTITY_COUNT: store_u16(buf, 1); return 1;
    // Answers with the low 16 bits of the first entry's id.
    case VW_INFO_IDENTITIES: store_u16(buf, static_cast<uint16_t>(VwWmOverlayId[0].overlayId)); return 1;
    case VW_INFO_BUILD_DATE: std::memcpy(buf, kBuildDate, sizeof kBuildDate); return 1;
    case VW_INFO_BUILD_TIME: std::memcpy(buf, kBuildTime, sizeof kBuildTime); return 1;
    case VW_INFO_CONSTANT_10: store_u16(buf, 0); return 1;
    case VW_INFO_CONSTANT_11: store_u16(buf, 0); return 1;
    case VW_INFO_MAGIC: {
      const uint32_t magic = 0x12345678u;
      std::memcpy(buf, &magic, sizeof magic);
      return 1;
    }
    default: return 0;
  }
}

}  // extern "C"
