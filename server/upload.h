// One request body as it arrives: kept in memory up to a size (and while
// the bodies in memory together have room), then spooled to a scratch file
// in TMPDIR that no crash can leave behind, which the document is then read
// from. The document is the whole body, or for a form the run of it that
// its file part holds (the body is kept whole, so that it can be passed on
// as it came). The document's structural identification is made as its
// bytes arrive, so knowing what the file is costs no second read.
//
// The loop reads the body; once it goes to a file, its blocks are written
// and identified by one of the spool writers (in order), not by the loop.
// A failure there is seen at the next block, or by settle().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/forensics/identification.h"
#include "host/sources/document_source.h"
#include "server/body_budget.h"
#include "server/spool_writers.h"

namespace wmserver {

class Upload {
 public:
  // Without `writers` every write is made by the caller.
  Upload(BodyBudget& budget, SpoolWriters* writers, size_t inMemory, uint64_t maxSize);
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
  // Hands on what the appends so far left for the writer.
  void flush();
  // After the last bytes.
  void finish() { flush(); }
  // Whether the body's writes lag so far behind that its connection should
  // be read no more for now; the writers wake the loop once they catch up.
  bool lagging();

  // On a worker, once the body is whole: waits for its writes, then makes
  // the identification. 0, or the status a write met.
  int settle();
  const wmhost::Identification& identification() const { return id_; }
  // The document as a source (memory, or the spool read through a file
  // object that opens nothing by name). It must not outlive the upload.
  wmhost::DocumentSource source() const;
  // The document's bytes.
  uint64_t size() const { return documentSize_; }
  // The whole body's: `bodySize()` of them, read from `offset` into `dest`
  // (the count read, or -1).
  uint64_t bodySize() const { return stored_; }
  int64_t readBody(uint64_t offset, void* dest, size_t wanted) const;

 private:
  struct Block;
  struct State;
  static void drain(const std::shared_ptr<State>& s, SpoolWriters& writers);
  bool idle() const;

  SpoolWriters* writers_;
  size_t lane_ = 0;
  uint64_t maxSize_;
  // Shared with the writer, which may still hold it when the request is
  // refused and the upload goes.
  std::shared_ptr<State> s_;
  std::unique_ptr<Block> staged_;  // bytes for the writer, not yet handed on
  bool handingOn_ = false;         // the body is past memory: the writer takes it
  bool direct_ = true;             // the last bytes were taken here, not staged
  bool bodyIsDocument_ = false;    // not a form
  uint64_t stored_ = 0;
  uint64_t documentStart_ = 0, documentSize_ = 0;
  wmhost::Identification id_;
};

}  // namespace wmserver
