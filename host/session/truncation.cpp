#include "host/session/truncation.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace wmhost {
namespace {

constexpr size_t kRecordRemainderOffset = 26;
constexpr uint32_t kShortestRecord = 5;  // a length field, one data byte, the trailer
constexpr uint8_t kHighestLengthByte = 5;

// The document's bytes as the walk below asks for them, a block at a time:
// a record's length field then costs a look into memory, not a seek and
// two reads (which, record by record, cost as much as a tenth of reading
// the whole document through the filter).
class BlockBytes {
 public:
  explicit BlockBytes(VwBlockFile* f) : f_(f), block_(kBlock) {}

  // The byte at `pos`; false when it cannot be read.
  bool at(uint64_t pos, uint8_t& byte) {
    if (pos < start_ || pos - start_ >= bytes_) {
      start_ = pos;
      bytes_ = 0;
      uint32_t got = 0;
      if (f_->seek(f_, 0, static_cast<uint32_t>(pos)) != 0 || f_->read(f_, block_.data(), kBlock, &got) != 0)
        return false;
      bytes_ = got;
      if (got == 0) return false;
    }
    byte = block_[pos - start_];
    return true;
  }

 private:
  static constexpr uint32_t kBlock = 1u << 16;
  VwBlockFile* f_;
  std::vector<uint8_t> block_;
  uint64_t start_ = 0;
  uint64_t bytes_ = 0;
};

// Follows the length fields from the start of the document: whether its
// end falls inside a record. A length is read as the reader reads it (a
// high byte above 5 counts as 0, a length below 5 as 5). False when the
// document cannot be read again. Sets the data's length, and where the cut
// record starts.
bool lastRecordCut(const DocumentSource& source, Truncation& t) {
  std::string error;
  std::unique_ptr<SourceFile> file = source.open(error);
  if (!file) return false;
  VwBlockFile* f = file->block();
  uint32_t size = 0;
  if (f->seek(f, 2, 0) != 0 || f->tell(f, &size) != 0) return false;
  t.dataEnd = size;
  BlockBytes bytes(f);
  for (uint64_t pos = 0; pos < size;) {
    uint8_t field[2];
    t.recordStart = pos;
    if (!bytes.at(pos, field[0])) return false;
    if (pos + 1 == size || !bytes.at(pos + 1, field[1])) return pos + 1 == size;
    const uint32_t high = field[0] > kHighestLengthByte ? 0 : field[0];
    const uint32_t length = std::max(high * 256 + field[1], kShortestRecord);
    pos += length;
    if (pos > size) return true;
  }
  return false;
}

}  // namespace

Truncation findTruncation(const RestartPoint& stateAfterLastRead, const DocumentSource& source) {
  uint16_t remainder = 0;
  std::memcpy(&remainder, stateAfterLastRead.data() + kRecordRemainderOffset, sizeof remainder);
  Truncation t;
  const bool cut = lastRecordCut(source, t);
  t.endsInsideRecord = remainder != 0 || cut;
  // A walk that ends whole says nothing of where the reader's record began.
  if (!cut) t.recordStart.reset();
  return t;
}

bool endsInsideRecord(const RestartPoint& stateAfterLastRead, const DocumentSource& source) {
  return findTruncation(stateAfterLastRead, source).endsInsideRecord;
}

}  // namespace wmhost
