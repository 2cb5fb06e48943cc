// One request body as it arrives: kept in memory up to a size, then spooled
// to an unlinked temporary file, which the document is then read from a
// block at a time, so a large upload costs disk rather than memory and
// leaves no file behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/forensics/identification.h"
#include "host/sources/document_source.h"

namespace wmserver {

class Upload {
 public:
  explicit Upload(size_t inMemory) : inMemory_(inMemory) {}
  ~Upload();
  Upload(const Upload&) = delete;
  Upload& operator=(const Upload&) = delete;

  // Takes the next part of the body; false (with error() set) when the
  // spool cannot be written.
  bool append(const char* data, size_t size);
  // Once the last part is in: its structural identification, and the body
  // as a document source (memory, or the spool read through a file object
  // that opens nothing by name). The source must not outlive the upload.
  wmhost::Identification identify() const;
  wmhost::DocumentSource source() const;
  size_t size() const { return size_; }
  const std::string& error() const { return error_; }

 private:
  bool spill();
  bool writeSpool(const void* data, size_t size);

  size_t inMemory_;
  std::vector<uint8_t> memory_;
  int fd_ = -1;
  size_t size_ = 0;
  std::string error_;
};

}  // namespace wmserver
