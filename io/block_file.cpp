// Wrappers over the host's file operations, and opening a further file
// through an open one.
#include <cstring>

#include "wmfilter/wmfilter.h"

extern "C" {

int32_t VwBlockRead(VwBlockFile* file, void* dest, uint16_t wanted, uint16_t* got) {
  uint32_t count = 0;  // stays 0 when the host fails without storing a count
  const int32_t status = file->read(file, dest, wanted, &count);
  *got = static_cast<uint16_t>(count);
  return status != 0 ? -1 : 0;
}

int32_t VwBlockSeek(VwBlockFile* file, uint32_t offset, uint16_t whence) {
  return file->seek(file, whence, offset) != 0 ? -1 : 0;
}

uint32_t VwBlockTell(VwBlockFile* file) {
  uint32_t pos = 0;
  if (file->tell(file, &pos) != 0) return 0xFFFFFFFFu;
  return pos;
}

int32_t VwBlockClose(VwBlockFile* file) {
  file->close(file);
  return 0;
}

VwBlockFile* VwBlockOpen(VwBlockFile* parent, const char* path, uint16_t /*flags*/) {
  if (path[0] == '\0') return VW_BAD_BLOCK_FILE;

  VwBlockFile* opened = nullptr;
  if (parent->open(&opened, VW_OPEN_PATH, path, 1) == 0) return opened;

  // The base name: after the last backslash, slash or colon. A path whose
  // only separator is its first character loses it too ("/report.doc").
  const std::size_t length = std::strlen(path);
  std::size_t start = length;
  while (start > 0 && path[start - 1] != '\\' && path[start - 1] != '/' && path[start - 1] != ':') --start;
  const std::size_t nameLength = length - start;
  if (nameLength > VW_NAME_MAX) return VW_BAD_BLOCK_FILE;

  VwBlockNameSpec target;
  std::memset(&target, 0, sizeof target);
  target.parent = parent;
  std::memcpy(target.name, path + start, nameLength + 1);
  opened = nullptr;
  if (parent->open(&opened, VW_OPEN_NAME, &target, 1) == 0) return opened;
  return VW_BAD_BLOCK_FILE;
}

}  // extern "C"
