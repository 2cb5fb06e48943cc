// Whether a document's data ends inside a record, as a truncated file's
// does. The filter reports no errors, and what it keeps of the record in
// hand is none of the host's business, so the records' length fields are
// followed from the start, as the reader takes them, to see whether the
// last one reaches past the end. Zeros from a record's end to the end of
// the file are padding, not a cut record.
#pragma once

#include "host/model/damage.h"
#include "host/sources/document_source.h"

namespace wmhost {

bool endsInsideRecord(const DocumentSource& source);

// The same with where: the data's length (the offset at which it was cut)
// and, for a cut one, the offset of the record it cuts.
Truncation findTruncation(const DocumentSource& source);

// The warning a tool gives for such a document, after its name.
inline constexpr const char* kEndsInsideRecord = "is cut short: it ends inside a record";

}  // namespace wmhost
