// Whether a document's data ended inside a record, as a truncated file's
// does. The filter reports no errors, but the state block after the read
// that reached the end of the data shows most such ends: the record
// remainder (the u16 at offset 26) counts what the record still lacked. Where
// the reader skips the rest of a record (a format record, escape 17), it
// clears the remainder even when the data ended inside that record; so when
// the remainder is 0, the records' length fields are followed from the start
// to see whether the last one reaches past the end. Zeros from a record's
// end to the end of the file are padding, not a cut record.
#pragma once

#include "host/model/damage.h"
#include "host/session/session.h"
#include "host/sources/document_source.h"

namespace wmhost {

bool endsInsideRecord(const RestartPoint& stateAfterLastRead, const DocumentSource& source);

// The same with where: the data's length (the offset at which it was cut)
// and, where the length fields show it, the offset of the record it cuts.
Truncation findTruncation(const RestartPoint& stateAfterLastRead, const DocumentSource& source);

// What the length fields alone show, before the document is read: a
// renderer learns it before the first paragraph.
Truncation findTruncation(const DocumentSource& source);

// The warning a tool gives for such a document, after its name.
inline constexpr const char* kEndsInsideRecord = "is cut short: it ends inside a record";

}  // namespace wmhost
