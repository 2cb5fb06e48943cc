#include "host/forensics/truncation.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "format/codes.h"

namespace wmhost {

// A length is read as the reader reads it: a high byte above the highest
// counts as 0, and a record is never shorter than a length field, one data
// byte and the trailer. Zeros from a record's end to the end of the file
// pad it (a system that stores files in whole sectors leaves them; the
// reader takes them as nothing), so a record start from which every byte
// is 0 ends the walk, but for the first record and for one byte alone.
void RecordWalk::bytesRead(uint64_t offset, const unsigned char* bytes, size_t count) {
  using namespace wmformat;
  // Only bytes that go on from those taken: a read that looks back or skips
  // ahead leaves the walk where it is.
  if (offset > taken_ || offset + count <= taken_) return;
  const uint64_t base = taken_;
  bytes += base - offset;
  count -= static_cast<size_t>(base - offset);
  for (size_t i = count; i > 0; --i) {
    if (bytes[i - 1] != 0) {
      nonZeroEnd_ = base + i;
      break;
    }
  }
  if (padding_ && *padding_ < nonZeroEnd_) padding_.reset();
  taken_ = base + count;
  const auto at = [&](uint64_t pos) { return pos >= base ? bytes[pos - base] : lastByte_; };
  while (next_ + 1 < taken_) {
    const unsigned char high = at(next_);
    const unsigned char low = at(next_ + 1);
    if (high == 0 && low == 0 && next_ > 0 && next_ >= nonZeroEnd_ && !padding_) padding_ = next_;
    last_ = next_;
    next_ += std::max<uint64_t>((high > kMaxLengthHighByte ? 0 : high) * 256u + low, kShortestRecord);
  }
  lastByte_ = bytes[count - 1];
}

std::optional<RecordCut> RecordWalk::finish(const DocumentSource& source) {
  std::string error;
  std::unique_ptr<SourceFile> file = source.open(error);
  if (!file) return std::nullopt;
  VwBlockFile* f = file->block();
  uint32_t size = 0;
  if (f->seek(f, 2, 0) != 0 || f->tell(f, &size) != 0) return std::nullopt;
  // Bytes taken past the end are no longer the file's.
  if (taken_ > size) *this = RecordWalk{};
  // What the read did not take, a block at a time: a record's length field
  // then costs a look into memory, not a seek and two reads.
  if (taken_ < size) {
    constexpr uint32_t kBlock = 1u << 16;
    std::vector<unsigned char> block(kBlock);
    if (f->seek(f, 0, static_cast<uint32_t>(taken_)) != 0) return std::nullopt;
    while (taken_ < size) {
      uint32_t got = 0;
      const auto wanted = static_cast<uint32_t>(std::min<uint64_t>(kBlock, size - taken_));
      if (f->read(f, block.data(), wanted, &got) != 0 || got == 0) return std::nullopt;
      bytesRead(taken_, block.data(), got);
    }
  }
  if (padding_) return std::nullopt;
  // One byte alone is a length field cut short, even a 0.
  if (next_ + 1 == size) return RecordCut{size, next_};
  if (next_ > size) return RecordCut{size, last_};
  return std::nullopt;
}

std::optional<RecordCut> findRecordCut(const DocumentSource& source) { return RecordWalk().finish(source); }

}  // namespace wmhost
