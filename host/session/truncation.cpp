#include "host/session/truncation.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wmhost {
namespace {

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
    byte = block_[static_cast<size_t>(pos - start_)];
    return true;
  }

 private:
  static constexpr uint32_t kBlock = 1u << 16;
  VwBlockFile* f_;
  std::vector<uint8_t> block_;
  uint64_t start_ = 0;
  uint64_t bytes_ = 0;
};

// Whether every byte from `pos` to `size` is 0.
bool zerosFrom(BlockBytes& bytes, uint64_t pos, uint32_t size) {
  for (uint8_t b = 0; pos < size; ++pos)
    if (!bytes.at(pos, b) || b != 0) return false;
  return true;
}

enum class Walk { whole, cut, padded, unreadable };

// Follows the length fields from the start of the document: whether its
// end falls inside a record, or zeros pad it from a record's end to the end
// of the file (a system that stores files in whole sectors leaves them; the
// reader takes them as nothing). A length is read as the reader reads it (a
// high byte above 5 counts as 0, a length below 5 as 5). Sets the data's
// length, and where the cut record starts.
Walk walkRecords(const DocumentSource& source, Truncation& t) {
  std::string error;
  std::unique_ptr<SourceFile> file = source.open(error);
  if (!file) return Walk::unreadable;
  VwBlockFile* f = file->block();
  uint32_t size = 0;
  if (f->seek(f, 2, 0) != 0 || f->tell(f, &size) != 0) return Walk::unreadable;
  t.dataEnd = size;
  BlockBytes bytes(f);
  for (uint64_t pos = 0; pos < size;) {
    uint8_t field[2];
    t.recordStart = pos;
    if (!bytes.at(pos, field[0])) return Walk::unreadable;
    const bool lastByte = pos + 1 == size;
    // One byte alone is a length field cut short, even a 0.
    if (lastByte || !bytes.at(pos + 1, field[1])) return lastByte ? Walk::cut : Walk::unreadable;
    if (field[0] == 0 && field[1] == 0 && pos > 0 && zerosFrom(bytes, pos, size)) return Walk::padded;
    const uint32_t high = field[0] > kHighestLengthByte ? 0 : field[0];
    const uint32_t length = std::max(high * 256 + field[1], kShortestRecord);
    pos += length;
    if (pos > size) return Walk::cut;
  }
  return Walk::whole;
}

}  // namespace

Truncation findTruncation(const DocumentSource& source) {
  Truncation t;
  t.endsInsideRecord = walkRecords(source, t) == Walk::cut;
  if (!t.endsInsideRecord) t.recordStart.reset();
  return t;
}

bool endsInsideRecord(const DocumentSource& source) { return findTruncation(source).endsInsideRecord; }

}  // namespace wmhost
