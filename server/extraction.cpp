/*
 * Turns one upload into the parts of an answer: a type, two batches of metadata, and the text or
 * markup. The type and the first batch rest on the upload alone, while readMetadata needs the
 * facts that describe or writeContent has filled beforehand. Both of those return an empty string
 * on success and the reason otherwise.
 */
#include "server/extraction.h"

#include "server/utf8.h"

namespace wmserver {

bool isDocument(const Upload& upload) {
  return upload.identification().verdict != wmhost::Verdict::not_wordmarc;
}

std::string detectType(const Upload& upload) {
  return isDocument(upload) ? wmhost::kMimeType : "application/octet-stream";
}

Metadata uploadMetadata(const Upload& upload, const std::string& name) {
  Metadata m;
  m.add("Content-Type", wmhost::kMimeType);
  m.add("X-TIKA:Parsed-By", "wmfilter");
  if (!name.empty()) m.add("resourceName", nameAsText(name));
  m.add("Content-Length", std::to_string(upload.size()));
  return m;
}

Metadata readMetadata(const Upload& upload, const wmhost::DocumentFacts& facts) {
  const wmhost::Identification& id = upload.identification();
  Metadata m;
  m.add("wordmarc:paragraphs", std::to_string(facts.paragraphs));
  // Either sign is enough: a verdict of damaged, or a read that ended inside a record although the
  // verdict was another one.
  const bool damaged = id.verdict == wmhost::Verdict::damaged || facts.endsInsideRecord;
  m.add("wordmarc:damaged", damaged ? "true" : "false");
  if (damaged) {
    m.add("wordmarc:damageOffset", std::to_string(id.offset));
    m.add("wordmarc:damage", id.evidence);
    // The key Tika's clients read for a file read in part.
    m.add("X-TIKA:EXCEPTION:warn", id.evidence);
  }
  return m;
}

std::string describe(const wmhost::FilterLibrary& lib, const Upload& upload, wmhost::DocumentFacts& facts) {
  // The reader's own error comes first; only after a read that succeeded are the facts asked
  // whether this was a WordMARC document.
  if (std::string e = wmhost::describeDocument(lib, upload.source(), facts); !e.empty()) return e;
  return facts.isWordMarc ? "" : "not a WordMARC document";
}

std::string writeContent(const wmhost::FilterLibrary& lib, const Upload& upload, Content content,
                         const std::string& name, const Metadata& head, std::ostream& out,
                         wmhost::DocumentFacts& facts) {
  wmhost::RenderRequest request;
  request.format = content == Content::text ? wmhost::Format::Text : wmhost::Format::Html;
  // Everything but text renders as Html, and this flag is what sets xhtml apart.
  request.style.xhtml = content == Content::xhtml;
  // The title as wmview gives it, from the name's bytes.
  request.name = name.empty() ? "document" : name;
  request.metadata = head.fields;
  wmhost::RenderOutcome outcome;
  outcome.facts = &facts;
  return wmhost::renderDocument(lib, upload.source(), request, out, &outcome);
}

}  // namespace wmserver
