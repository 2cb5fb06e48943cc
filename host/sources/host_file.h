// VwBlockFile over a real file. Kind 1 opens a path; kind 9 opens a base
// name in the directory of the parent file, and refuses any name that could
// leave that directory ("", ".", "..", or one holding a separator). Reads
// come from a read-ahead buffer, so the filter's small block reads cost one
// system call per many blocks.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/sources/file_ops.h"
#include "wmfilter/wmfilter.h"

namespace wmhost {

class HostFile {
 public:
  // Opens `path` for reading; on failure answers null and sets `err` to the
  // errno value.
  static HostFile* open(const std::string& path, int& err);
  // Resolves `name` in the directory of `parent`; null (err = EACCES for a
  // refused name) on failure.
  static HostFile* openInDirectoryOf(const HostFile& parent, std::string_view name, int& err);
  // The object behind a VwBlockFile that this host made, or null.
  static HostFile* from(VwBlockFile* file);
  // A name that stays inside a directory: not empty, ".", "..", and no '/',
  // '\\', ':' or NUL.
  static bool isSafeBaseName(std::string_view name);

  ~HostFile();
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  VwBlockFile* block() { return &ops_; }
  const std::string& path() const { return path_; }
  // The file's size when it was opened.
  uint64_t size() const { return size_; }
  // The errno of the last failed host operation, 0 when none failed.
  int lastError() const { return lastError_; }
  void watchReads(ReadWatcher* watcher) { block_.watcher = watcher; }

 private:
  HostFile(int fd, std::string path, uint64_t size);
  // open() with further open(2) flags.
  static HostFile* openFile(const std::string& path, int extraFlags, int& err);
  static int32_t closeOp(VwBlockFile* file);
  static int32_t readOp(VwBlockFile* file, void* dest, uint32_t wanted, uint32_t* got);
  static int32_t seekOp(VwBlockFile* file, uint32_t whence, uint32_t offset);
  static int32_t tellOp(VwBlockFile* file, uint32_t* pos);
  static int32_t openOp(VwBlockFile** out, uint32_t kind, const void* target, uint32_t one);
  // What openOp does, which may throw (out of memory).
  static int32_t openKind(VwBlockFile** out, uint32_t kind, const void* target, uint32_t one);
  // Fills the buffer from pos_; false on a read error.
  bool refill();

  // Must stay the first member: the filter sees only this.
  VwBlockFile ops_;
  uint32_t magic_;
  int fd_;
  std::string path_;
  uint64_t size_;
  int lastError_ = 0;
  uint64_t pos_ = 0;  // where the next read starts
  ReadAheadBlock block_;
};

}  // namespace wmhost
