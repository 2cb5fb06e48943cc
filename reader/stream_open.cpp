// Opening a document: the file information record, the opening state, and
// identification by the format record (the escape of type 2).
#include <algorithm>
#include <cstring>

#include "reader/record.h"

namespace wmf {
namespace {

inline constexpr uint16_t kFileTypeNumber = 120;

void write_file_info(VwFileInfo* info) {
  // Field by field: the host's record may be only the 13 bytes we write.
  static_assert(offsetof(VwFileInfo, fileType) == 0);
  static_assert(offsetof(VwFileInfo, fileClass) == 2);
  static_assert(offsetof(VwFileInfo, typeName) == 4);
  static_assert(sizeof(VwFileInfo::typeName) == 9);
  auto* bytes = reinterpret_cast<unsigned char*>(info);
  const uint16_t fileType = kFileTypeNumber;
  const uint16_t fileClass = 1;
  std::memcpy(bytes, &fileType, 2);
  std::memcpy(bytes + 2, &fileClass, 2);
  std::memcpy(bytes + 4, VwWmOverlayId[0].typeName, 9);
}

void set_opening_state(VwProc* proc) {
  VwSaveData& save = proc->save;
  save.fmtRecPos = 0;
  save.tabRecPos = 0;
  save.attr2On = save.attr4On = save.attr11On = save.attr10On = save.attr3On = 0;
  save.readerFlags = 0;
  save.tabIndex = 0;
  save.reserved20 = 0;
  save.softBreakArmed = 0;
  save.lineSpacing = 2;
  save.recRemain = 0;
  save.leftMargin = 0;
  save.rightMargin = 9216;  // 64 columns
  save.indent = 0;
  std::memset(save.tabAlignChar, 0, sizeof save.tabAlignChar);
  std::memset(save.decimalTabBits, 0, sizeof save.decimalTabBits);
  std::memset(proc->tabPos, 0, sizeof proc->tabPos);
  proc->tabCache.valid = 0;
}

// Identification looks at escapes only: the data bytes before the next ESC
// that lie in the buffer and leave the record unfinished are passed over in
// one step, as the token loop would take and drop them one by one.
void pass_plain_data(VwCharFile* cf, VwProc* proc) {
  const PlainData data = plain_data(cf, proc);
  if (data.count <= 0) return;
  const auto* escape =
      static_cast<const uint8_t*>(std::memchr(data.first, kEscape, static_cast<size_t>(data.count)));
  take_plain_data(cf, proc, static_cast<int32_t>(escape != nullptr ? escape - data.first : data.count));
}

}  // namespace
}  // namespace wmf

extern "C" int32_t VwStreamOpen(VwCharFile* cf, int32_t /*unused1*/, int32_t /*unused2*/, VwFileInfo* info,
                                VwProc* proc) {
  using namespace wmf;
  write_file_info(info);
  set_opening_state(proc);

  int16_t type = 0;
  int16_t length = 0;
  pass_plain_data(cf, proc);
  int16_t token = get_wm_token(cf, &type, &length, proc);
  while (token != kEscape || type != 2) {
    if (token == kEndOfData) {
      proc->save.recRemain = 0;
      return -1;
    }
    if (token == kEscape) skip_bytes(cf, proc, length - 1);
    pass_plain_data(cf, proc);
    token = get_wm_token(cf, &type, &length, proc);
  }

  proc->save.fmtRecPos = VwCharTell(cf) - 5;
  VwCharSeek(cf, 0, 0);
  proc->save.recRemain = 0;  // the first read starts at the first record
  return 0;
}
