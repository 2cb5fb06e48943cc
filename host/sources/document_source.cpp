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
  void watchReads(ReadWatcher* watcher) override { file_->watchReads(watcher); }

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
    auto owned = std::make_unique<Owned<HostFile>>(file);
    if (tooLargeForDocument(file->size())) {
      error = kTooLargeReason;
      return nullptr;
    }
    return owned;
  }
  if (const auto* bytes = std::get_if<Bytes>(&from_)) {
    if (tooLargeForDocument(bytes->size())) {
      error = kTooLargeReason;
      return nullptr;
    }
    return std::make_unique<Owned<MemoryFile>>(new MemoryFile(bytes->data(), bytes->size()));
  }
  // A caller's file of a size it can tell is refused as a path is; one that
  // cannot tell is stopped when it delivers its 2^32nd byte.
  const auto& callbacks = std::get<std::shared_ptr<FileCallbacks>>(from_);
  int64_t size = -1;
  try {
    size = callbacks->size();
  } catch (...) {
    size = -1;
  }
  if (size >= 0 && tooLargeForDocument(static_cast<uint64_t>(size))) {
    error = kTooLargeReason;
    return nullptr;
  }
  return std::make_unique<Owned<CallbackFile>>(new CallbackFile(callbacks, kLargestDocument));
}

}  // namespace wmhost
