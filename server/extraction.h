// What the server makes of one uploaded file: its structural
// identification (made as the body arrived) and, for a WordMARC document,
// its text or XHTML and its metadata from one read. The bytes are the
// upload's own (memory or its spool file): no name in the request reaches
// the file system.
#pragma once

#include <ostream>
#include <string>

#include "host/session/document_job.h"
#include "host/session/loader.h"
#include "server/metadata.h"
#include "server/upload.h"

namespace wmserver {

enum class Content { none, text, xhtml };

// The MIME type the structural identification gives the bytes.
std::string detectType(const Upload& upload);
// A document, or a damaged one.
bool isDocument(const Upload& upload);

// The metadata known before the document is read. `name` is the client's
// name for the file, as sent ("" when it gave none).
Metadata uploadMetadata(const Upload& upload, const std::string& name);
// What a read of the document adds: paragraphs and damage.
Metadata readMetadata(const Upload& upload, const wmhost::DocumentFacts& facts);

// Reads the document for its facts alone: "" or why it could not be read.
std::string describe(const wmhost::FilterLibrary& lib, const Upload& upload, wmhost::DocumentFacts& facts);
// Writes the document's text or XHTML to `out` as it is read (an answer
// never holds the whole of it) and gathers its facts from the same read;
// the XHTML's head carries `head`. "" or why it could not be read.
std::string writeContent(const wmhost::FilterLibrary& lib, const Upload& upload, Content content,
                         const std::string& name, const Metadata& head, std::ostream& out,
                         wmhost::DocumentFacts& facts);

}  // namespace wmserver
