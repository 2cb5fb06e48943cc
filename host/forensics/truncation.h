// Where a document's data ends inside a record, as a truncated file's does.
// The filter reports no errors, and what it keeps of the record in hand is
// none of the host's business, so the records' length fields are followed
// from the start, as the reader takes them, to see whether the last one
// reaches past the end. Zeros from a record's end to the end of the file
// are padding, not a cut record.
#pragma once

#include <cstdint>
#include <optional>

#include "host/sources/document_source.h"
#include "host/sources/read_watcher.h"

namespace wmhost {

struct RecordCut {
  uint64_t dataEnd = 0;      // the data's length: the offset at which it was cut
  uint64_t recordStart = 0;  // where the record it cuts begins
};

// The walk of the length fields. Watching a read of the document
// (SourceFile::watchReads), it follows them through the bytes the read
// takes, in order from the start; finish() then reads only what the read
// did not take (a read that skipped ahead, stopped early, or a file that
// grew since), or the whole file again when it is shorter than what was
// taken, so the answer is the one a walk of the file as it is now gives.
class RecordWalk final : public ReadWatcher {
 public:
  void bytesRead(uint64_t offset, const unsigned char* bytes, size_t count) override;
  // nullopt for data whose records (or their zero padding) reach exactly to
  // its end, and for a source that cannot be read.
  std::optional<RecordCut> finish(const DocumentSource& source);

 private:
  uint64_t taken_ = 0;          // bytes [0, taken_) have been walked
  unsigned char lastByte_ = 0;  // the one at taken_ - 1
  uint64_t next_ = 0;           // where the next record starts
  uint64_t last_ = 0;           // where the record that ends at next_ starts
  uint64_t nonZeroEnd_ = 0;     // just after the last byte taken that is not 0
  // The first record after the first one whose length field is 0 0 and
  // from which every byte taken is 0: where padding may start.
  std::optional<uint64_t> padding_;
};

// The whole walk over the source, with no read to ride on.
std::optional<RecordCut> findRecordCut(const DocumentSource& source);

}  // namespace wmhost
