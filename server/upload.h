// One request body as it arrives: kept in memory up to a size (and while
// the bodies in memory together have room), then spooled to a scratch file
// in TMPDIR that no crash can leave behind, which the document is then read
// from. The document is the whole body, or for a form the run of it that
// its file part holds (the body is kept whole, so that it can be passed on
// as it came). The document's structural identification is made as its
// bytes arrive, so knowing what the file is costs no second read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/forensics/identification.h"
#include "host/sources/document_source.h"
#include "host/tool_io/temporary_file.h"
#include "server/body_budget.h"

namespace wmserver {

class Upload {
 public:
  Upload(BodyBudget& budget, size_t inMemory, uint64_t maxSize)
      : budget_(budget), inMemory_(inMemory), maxSize_(maxSize) {}
  ~Upload();
  Upload(const Upload&) = delete;
  Upload& operator=(const Upload&) = delete;

  // Takes the next bytes of the body: 0, or the status that refuses the
  // request (413 larger than maxSize or no room in the spool, 500 the spool
  // cannot be written).
  int append(const char* data, size_t size);
  // Says that bytes already taken, `size` of them from `offset` of the
  // body, are the document's next ones.
  void document(uint64_t offset, const char* data, size_t size);
  // Both at once: the next bytes of a body that is the document.
  int appendDocument(const char* data, size_t size);
  // After the last bytes: the identification and the document as a source
  // (memory, or the spool read through a file object that opens nothing by
  // name). The source must not outlive the upload.
  void finish();
  const wmhost::Identification& identification() const { return id_; }
  wmhost::DocumentSource source() const;
  // The document's bytes.
  uint64_t size() const { return documentSize_; }
  // The whole body's: `bodySize()` of them, read from `offset` into `dest`
  // (the count read, or -1).
  uint64_t bodySize() const { return stored_; }
  int64_t readBody(uint64_t offset, void* dest, size_t wanted) const;

 private:
  int spill();
  int writeSpool(const void* data, size_t size);

  BodyBudget& budget_;
  size_t inMemory_;
  uint64_t maxSize_;
  std::vector<uint8_t> memory_;
  uint64_t memoryTaken_ = 0;  // of the budget's memory
  wmhost::TemporaryFile spool_;
  bool spooled_ = false;
  uint64_t stored_ = 0;
  uint64_t documentStart_ = 0, documentSize_ = 0;
  wmhost::Identifier identifier_;
  bool identified_ = false;  // the identifier needs no more bytes
  wmhost::Identification id_;
};

}  // namespace wmserver
