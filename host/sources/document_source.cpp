/*
 * Turns a document source into a file object that the filter can read. open() looks at what the
 * variant holds, a path, bytes or callbacks, makes the matching file object at position 0 and
 * wraps it in Owned, which gives the three unrelated classes one interface. Only a path can fail
 * here and set `error`; callbacks are first called by a later seek or read.
 */
#include "host/sources/document_source.h"

#include <cstring>

#include "host/sources/host_file.h"
#include "host/sources/memory_file.h"
#include "host/sources/open_failure.h"

namespace wmhost {
namespace {

// Owns one file object of any of this host's kinds.
template <class File>
class Owned : public SourceFile {
 public:
  explicit Owned(File* file) : file_(file) {}
  VwBlockFile* block() override { return file_->block(); }
  int lastError() const override { return file_->lastError(); }

 private:
  // Deletes the file object itself, so the block's close operation, which deletes the same object,
  // must not be called as well.
  std::unique_ptr<File> file_;
};

}  // namespace

DocumentSource DocumentSource::memory(const void* data, size_t size) {
  return DocumentSource(Bytes(static_cast<const unsigned char*>(data), size));
}

DocumentSource DocumentSource::callbacks(std::shared_ptr<FileCallbacks> callbacks) {
  return DocumentSource(std::move(callbacks));
}

std::unique_ptr<SourceFile> DocumentSource::open(std::string& error) const {
  if (const auto* path = std::get_if<std::string>(&from_)) {
    int err = 0;
    HostFile* file = HostFile::open(*path, err);
    if (file == nullptr) {
      error = openFailure(err);
      return nullptr;
    }
    return std::make_unique<Owned<HostFile>>(file);
  }
  if (const auto* bytes = std::get_if<Bytes>(&from_))
    return std::make_unique<Owned<MemoryFile>>(new MemoryFile(bytes->data(), bytes->size()));
  return std::make_unique<Owned<CallbackFile>>(
      new CallbackFile(std::get<std::shared_ptr<FileCallbacks>>(from_)));
}

}  // namespace wmhost
