#include "host/session/truncation.h"

#include <cstdint>
#include <cstring>

namespace wmhost {
namespace {

constexpr size_t kRecordRemainderOffset = 26;
constexpr uint32_t kShortestRecord = 5;  // a length field, one data byte, the trailer
constexpr uint8_t kHighestLengthByte = 5;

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
  for (uint64_t pos = 0; pos < size;) {
    uint8_t field[2];
    uint32_t got = 0;
    t.recordStart = pos;
    if (f->seek(f, 0, static_cast<uint32_t>(pos)) != 0 || f->read(f, field, 1, &got) != 0 || got != 1)
      return false;
    if (pos + 1 == size || f->read(f, field + 1, 1, &got) != 0 || got != 1) return pos + 1 == size;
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
