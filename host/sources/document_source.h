// Where a session's document comes from: a path (a real file, which may
// open files beside it), bytes in memory, or a caller's own file object.
// Each session opens a file object of its own over the source, so one
// source serves a read and the fresh instance that restores a point in it.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include "host/sources/callback_file.h"
#include "wmfilter/wmfilter.h"

namespace wmhost {

// A file object a session owns, whatever its kind.
class SourceFile {
 public:
  virtual ~SourceFile() = default;
  virtual VwBlockFile* block() = 0;
  // The errno of the last failed operation, 0 when none failed.
  virtual int lastError() const = 0;
};

class DocumentSource {
 public:
  // A path is the usual source, so it converts without ceremony.
  DocumentSource(std::string path) : from_(std::move(path)) {}  // NOLINT(google-explicit-constructor)
  // Bytes that outlive every session over them.
  static DocumentSource memory(const void* data, size_t size);
  static DocumentSource callbacks(std::shared_ptr<FileCallbacks> callbacks);

  // A file object at the start of the document; null with `error` set to
  // the reason ("not found", ...).
  std::unique_ptr<SourceFile> open(std::string& error) const;

 private:
  using Bytes = std::span<const unsigned char>;
  explicit DocumentSource(Bytes bytes) : from_(bytes) {}
  explicit DocumentSource(std::shared_ptr<FileCallbacks> callbacks) : from_(std::move(callbacks)) {}

  std::variant<std::string, Bytes, std::shared_ptr<FileCallbacks>> from_;
};

}  // namespace wmhost
