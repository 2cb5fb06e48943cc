// VwBlockFile over a caller's own file object, reached through callbacks
// (a language's binary file with read, seek and tell). Positions are the
// caller's: the document is the whole file, wherever it stood before.
// The filter's seeks and tells are kept here; the caller is asked to seek
// only before a read that does not follow on from its last one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "wmfilter/wmfilter.h"

namespace wmhost {

class FileCallbacks {
 public:
  virtual ~FileCallbacks() = default;
  // Places at most `wanted` bytes in `dest`: how many (0 at the end), or -1.
  virtual int64_t read(void* dest, size_t wanted) = 0;
  // whence 0: `offset` from the start, 2: from the end. false on failure.
  virtual bool seek(int64_t offset, int whence) = 0;
  // The position, or -1.
  virtual int64_t tell() = 0;
};

class CallbackFile {
 public:
  explicit CallbackFile(std::shared_ptr<FileCallbacks> callbacks);
  CallbackFile(const CallbackFile&) = delete;
  CallbackFile& operator=(const CallbackFile&) = delete;

  VwBlockFile* block() { return &ops_; }
  // The errno of the last failed operation, 0 when none failed.
  int lastError() const { return lastError_; }

 private:
  static CallbackFile* self(VwBlockFile* file) { return reinterpret_cast<CallbackFile*>(file); }
  static int32_t closeOp(VwBlockFile* file);
  static int32_t readOp(VwBlockFile* file, void* dest, uint32_t wanted, uint32_t* got);
  static int32_t seekOp(VwBlockFile* file, uint32_t whence, uint32_t offset);
  static int32_t tellOp(VwBlockFile* file, uint32_t* pos);
  int32_t fail(int err) {
    lastError_ = err;
    callerPos_ = kUnknown;
    return -1;
  }

  static constexpr uint64_t kUnknown = UINT64_MAX;

  // Must stay the first member: the filter sees only this.
  VwBlockFile ops_;
  std::shared_ptr<FileCallbacks> callbacks_;
  uint64_t pos_ = 0;               // where the filter stands
  uint64_t callerPos_ = kUnknown;  // where the caller's file stands, when known
  int lastError_ = 0;
};

}  // namespace wmhost
