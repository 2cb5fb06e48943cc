// VwBlockFile over bytes in memory (a buffer a caller holds: a language's
// bytes object, a file the browser read). The bytes are not copied and must
// outlive the file object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/sources/read_watcher.h"
#include "wmfilter/wmfilter.h"

namespace wmhost {

class MemoryFile {
 public:
  MemoryFile(const void* data, size_t size);
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  VwBlockFile* block() { return &ops_; }
  // The errno of the last failed operation, 0 when none failed.
  int lastError() const { return lastError_; }
  void watchReads(ReadWatcher* watcher) { watcher_ = watcher; }

 private:
  static MemoryFile* self(VwBlockFile* file) { return reinterpret_cast<MemoryFile*>(file); }
  static int32_t closeOp(VwBlockFile* file);
  static int32_t readOp(VwBlockFile* file, void* dest, uint32_t wanted, uint32_t* got);
  static int32_t seekOp(VwBlockFile* file, uint32_t whence, uint32_t offset);
  static int32_t tellOp(VwBlockFile* file, uint32_t* pos);

  // Must stay the first member: the filter sees only this.
  VwBlockFile ops_;
  const unsigned char* data_;
  size_t size_;
  uint64_t pos_ = 0;
  int lastError_ = 0;
  ReadWatcher* watcher_ = nullptr;
};

}  // namespace wmhost
