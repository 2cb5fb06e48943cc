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

namespace wmhost {

struct RecordCut {
  uint64_t dataEnd = 0;      // the data's length: the offset at which it was cut
  uint64_t recordStart = 0;  // where the record it cuts begins
};

// nullopt for data whose records (or their zero padding) reach exactly to
// its end, and for a source that cannot be read.
std::optional<RecordCut> findRecordCut(const DocumentSource& source);

}  // namespace wmhost
