// Where a session's document comes from: a path (a real file, which may
// open files beside it), bytes in memory, or a caller's own file object.
// Each session opens a file object of its own over the source, so one
// source serves a read and the fresh instance that restores a point in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include "host/sources/callback_file.h"
#include "host/sources/read_watcher.h"
#include "wmfilter/wmfilter.h"

namespace wmhost {

// The first size no document may have: the format's positions are 32-bit.
inline constexpr uint64_t kLargestDocument = uint64_t{1} << 32;
// Whether a source of `size` bytes is refused (a function, so that a
// 32-bit size compares without a warning that it always fits).
inline bool tooLargeForDocument(uint64_t size) { return size >= kLargestDocument; }
// Why a source of that size or more is refused, after its name.
inline constexpr const char* kTooLargeReason =
    "larger than 4 GiB, which the format's 32-bit positions cannot address";

// A file object a session owns, whatever its kind.
class SourceFile {
 public:
  virtual ~SourceFile() = default;
  virtual VwBlockFile* block() = 0;
  // The errno of the last failed operation, 0 when none failed.
  virtual int lastError() const = 0;
  // From now on `watcher` (null: none) is told the bytes the object reads.
  virtual void watchReads(ReadWatcher* watcher) = 0;
};

class DocumentSource {
 public:
  // A path is the usual source, so it converts without ceremony.
  DocumentSource(std::string path) : from_(std::move(path)) {}  // NOLINT(google-explicit-constructor)
  // Bytes that outlive every session over them.
  static DocumentSource memory(const void* data, size_t size);
  static DocumentSource callbacks(std::shared_ptr<FileCallbacks> callbacks);

  // A file object at the start of the document; null with `error` set to
  // the reason ("not found", kTooLargeReason, ...).
  std::unique_ptr<SourceFile> open(std::string& error) const;

 private:
  using Bytes = std::span<const unsigned char>;
  explicit DocumentSource(Bytes bytes) : from_(bytes) {}
  explicit DocumentSource(std::shared_ptr<FileCallbacks> callbacks) : from_(std::move(callbacks)) {}

  std::variant<std::string, Bytes, std::shared_ptr<FileCallbacks>> from_;
};

}  // namespace wmhost
