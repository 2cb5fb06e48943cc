// VwBlockFile over a caller's own file object, reached through callbacks
// (a language's binary file with read, seek and tell). Positions are the
// caller's: the document is the whole file, wherever it stood before.
// Every read names its offset, so a caller whose file is also read by
// someone else (another reader, the caller's own code) positions it itself
// each time, and each session reads ahead a block of its own, as much of it
// as one read of the caller's file gives (a read of the filter's that needs
// more comes short, which it takes as any short read). A file that
// delivers its 2^32nd byte is refused (EFBIG): the format's positions are
// 32-bit, and a stream that never ends must still end the read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/sources/file_ops.h"
#include "wmfilter/wmfilter.h"

namespace wmhost {

class FileCallbacks {
 public:
  virtual ~FileCallbacks() = default;
  // Places at most `wanted` bytes of the file, from `offset`, in `dest`:
  // how many (0 at the end), or -1 on failure. A throw counts as a failure.
  virtual int64_t readAt(uint64_t offset, void* dest, size_t wanted) = 0;
  // The file's size, or -1 when it cannot be known.
  virtual int64_t size() = 0;
};

class CallbackFile {
 public:
  static constexpr uint64_t kNoLimit = UINT64_MAX;
  // `limit`: the first position the file may not deliver.
  explicit CallbackFile(std::shared_ptr<FileCallbacks> callbacks, uint64_t limit = uint64_t{1} << 32);
  CallbackFile(const CallbackFile&) = delete;
  CallbackFile& operator=(const CallbackFile&) = delete;

  VwBlockFile* block() { return &ops_; }
  // The errno of the last failed operation, 0 when none failed; EFBIG when
  // the file reached the limit.
  int lastError() const { return lastError_; }
  void watchReads(ReadWatcher* watcher) { block_.watcher = watcher; }

 private:
  static CallbackFile* self(VwBlockFile* file) { return reinterpret_cast<CallbackFile*>(file); }
  // The operations the filter calls: none lets an exception out.
  static int32_t closeOp(VwBlockFile* file);
  static int32_t readOp(VwBlockFile* file, void* dest, uint32_t wanted, uint32_t* got);
  static int32_t seekOp(VwBlockFile* file, uint32_t whence, uint32_t offset);
  static int32_t tellOp(VwBlockFile* file, uint32_t* pos);
  // Fills the read-ahead block from pos_ with one read of the caller's
  // file; false on a failure.
  bool fill();
  int32_t fail(int err) {
    lastError_ = err;
    return -1;
  }

  // Must stay the first member: the filter sees only this.
  VwBlockFile ops_;
  std::shared_ptr<FileCallbacks> callbacks_;
  uint64_t limit_;
  uint64_t pos_ = 0;  // where the filter stands
  ReadAheadBlock block_;
  int lastError_ = 0;
};

}  // namespace wmhost
