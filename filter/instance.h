// The instance record: the state block a host saves and restores, the
// working fields rebuilt at every read, and the host's output routines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wmfilter/wmfilter.h"

namespace wmf {

inline constexpr int kTabStops = 100;
inline constexpr int kDecimalTabBitBytes = 13;  // bits for stops 0 to 103
inline constexpr uint32_t kTabListEnd = 0xFFFFFFFFu;
inline constexpr int kRoutineSlots = 65;

// Bits of VwSaveData::readerFlags. These keep reader state across a stop so
// that reading never depends on where the host stopped.
enum ReaderFlag : uint8_t {
  kTabScanDone = 1u << 0,           // the decimal tab look-ahead ran for this line
  kParaModeToClose = 1u << 1,       // a stop ended a paragraph in paragraph mode
  kTabsAnnouncedAligned = 1u << 2,  // the last tab list went out with kinds
};

// The restart point: 156 bytes copied raw to and from the host.
struct VwSaveData {
  uint32_t streamPos;  // where reading resumes (VwStreamTell / VwStreamSeek)
  uint32_t fmtRecPos;  // the format record's position, for the host only
  uint32_t tabRecPos;  // count byte of the last tab list; 0 = none
  uint8_t attr2On;
  uint8_t attr4On;
  uint8_t attr11On;
  uint8_t attr10On;
  uint8_t attr3On;
  uint8_t readerFlags;  // ReaderFlag bits
  int16_t tabIndex;     // the stop the next tab of the line reaches
  uint8_t reserved20;   // 0 from the open
  uint8_t reserved21;
  uint16_t softBreakArmed;  // set by escape type 11: byte 4 ends a paragraph
  uint16_t lineSpacing;     // half-lines of 120 twips
  int16_t recRemain;        // bytes left in the current record, trailer incl.
  uint32_t leftMargin;      // twips
  uint32_t rightMargin;     // twips
  uint32_t indent;          // twips; 0 = none
  uint8_t tabAlignChar[kTabStops];
  uint8_t decimalTabBits[kDecimalTabBitBytes];
  uint8_t reserved153[3];
};

static_assert(sizeof(VwSaveData) == VW_SAVE_DATA_BYTES);
static_assert(offsetof(VwSaveData, streamPos) == VW_SAVE_STREAM_POS);
static_assert(offsetof(VwSaveData, fmtRecPos) == 4);
static_assert(offsetof(VwSaveData, tabRecPos) == 8);
static_assert(offsetof(VwSaveData, attr2On) == 12);
static_assert(offsetof(VwSaveData, attr4On) == 13);
static_assert(offsetof(VwSaveData, attr11On) == 14);
static_assert(offsetof(VwSaveData, attr10On) == 15);
static_assert(offsetof(VwSaveData, attr3On) == 16);
static_assert(offsetof(VwSaveData, readerFlags) == 17);
static_assert(offsetof(VwSaveData, tabIndex) == 18);
static_assert(offsetof(VwSaveData, reserved20) == 20);
static_assert(offsetof(VwSaveData, softBreakArmed) == 22);
static_assert(offsetof(VwSaveData, lineSpacing) == 24);
static_assert(offsetof(VwSaveData, recRemain) == 26);
static_assert(offsetof(VwSaveData, leftMargin) == 28);
static_assert(offsetof(VwSaveData, rightMargin) == 32);
static_assert(offsetof(VwSaveData, indent) == 36);
static_assert(offsetof(VwSaveData, tabAlignChar) == 40);
static_assert(offsetof(VwSaveData, decimalTabBits) == 140);
static_assert(offsetof(VwSaveData, reserved153) == 153);

// What the prologue's tab re-read last found, so that a later read can
// announce the same list without going back to the file.
struct TabListCache {
  uint32_t listPos;     // tabRecPos the list was read from; 0 = nothing cached
  uint32_t padding[2];  // unused: keeps the routine table at byte 572
  uint32_t valid;       // nonzero while tabPos holds exactly that list
};
static_assert(sizeof(TabListCache) == 16);

}  // namespace wmf

// The record is packed to 4 bytes so that the routine table starts at byte
// 572 on every target, as VwGetInfo reports.
#pragma pack(push, 4)
struct VwProc {
  wmf::VwSaveData save;
  uint32_t tabPos[wmf::kTabStops];  // stop positions in columns
  wmf::TabListCache tabCache;
  VwSoRtn soRtnTable[wmf::kRoutineSlots];
  uint32_t user1;
  uint32_t user2;
  uint8_t reservedTail[4];
};
#pragma pack(pop)

static_assert(offsetof(VwProc, tabPos) == 156);
static_assert(offsetof(VwProc, soRtnTable) == 572);
static_assert(offsetof(VwProc, user1) == 572 + wmf::kRoutineSlots * sizeof(VwSoRtn));
static_assert(offsetof(VwProc, user2) == offsetof(VwProc, user1) + 4);
static_assert(sizeof(VwProc) == offsetof(VwProc, user2) + 8);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(VwProc) == 844);
static_assert(offsetof(VwProc, user1) == 832);
static_assert(offsetof(VwProc, user2) == 836);
#endif
