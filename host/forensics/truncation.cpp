#include "host/forensics/truncation.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "format/codes.h"

namespace wmhost {
namespace {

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

}  // namespace

// Follows the length fields from the start of the document to where its
// end falls inside a record. Zeros from a record's end to the end of the
// file pad it (a system that stores files in whole sectors leaves them; the
// reader takes them as nothing). A length is read as the reader reads it:
// a high byte above the highest counts as 0, and a record is never shorter
// than a length field, one data byte and the trailer.
std::optional<RecordCut> findRecordCut(const DocumentSource& source) {
  using namespace wmformat;
  std::string error;
  std::unique_ptr<SourceFile> file = source.open(error);
  if (!file) return std::nullopt;
  VwBlockFile* f = file->block();
  uint32_t size = 0;
  if (f->seek(f, 2, 0) != 0 || f->tell(f, &size) != 0) return std::nullopt;
  BlockBytes bytes(f);
  for (uint64_t pos = 0; pos < size;) {
    const RecordCut cut{size, pos};
    uint8_t field[kLengthFieldBytes];
    if (!bytes.at(pos, field[0])) return std::nullopt;
    // One byte alone is a length field cut short, even a 0.
    if (pos + 1 == size) return cut;
    if (!bytes.at(pos + 1, field[1])) return std::nullopt;
    if (field[0] == 0 && field[1] == 0 && pos > 0 && zerosFrom(bytes, pos, size)) return std::nullopt;
    const uint32_t high = field[0] > kMaxLengthHighByte ? 0 : field[0];
    pos += std::max(high * 256 + field[1], kShortestRecord);
    if (pos > size) return cut;
  }
  return std::nullopt;
}

}  // namespace wmhost
