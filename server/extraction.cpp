/*
 * Identifies an upload, gathers its metadata and renders its content as text or HTML. detectType
 * and extract both rest on the verdict of identify, and extract goes to the filter library only
 * for uploads that verdict accepts. writeContent doesn't check the verdict itself and writes
 * straight to the stream it is given. That stream can be a JsonStringStream, which escapes what
 * passes through it for the inside of a JSON string but leaves the enclosing quotes to its user.
 */
#include "server/extraction.h"

#include "host/session/document_job.h"
#include "host/sources/document_source.h"

namespace wmserver {

// A linear search in which the first of duplicate keys wins. The pointer refers into fields, so it
// lasts no longer than that entry.
const std::string* Metadata::find(const std::string& key) const {
  for (const auto& [k, v] : fields)
    if (k == key) return &v;
  return nullptr;
}

std::string detectType(const Upload& upload) {
  const wmhost::Identification id = upload.identify();
  return id.verdict == wmhost::Verdict::not_wordmarc ? "application/octet-stream" : wmhost::kMimeType;
}

Extraction extract(const wmhost::FilterLibrary& lib, const Upload& upload, const std::string& resourceName) {
  Extraction e;
  e.id = upload.identify();
  e.isDocument = e.id.verdict != wmhost::Verdict::not_wordmarc;
  if (!e.isDocument) return e;

  wmhost::DocumentFacts facts;
  // A failure here doesn't end the extraction: the fields below are still added, with whatever
  // facts holds by then.
  e.failure = wmhost::describeDocument(lib, upload.source(), facts);

  e.meta.add("Content-Type", wmhost::kMimeType);
  e.meta.add("X-TIKA:Parsed-By", "wmfilter");
  if (!resourceName.empty()) e.meta.add("resourceName", resourceName);
  e.meta.add("Content-Length", std::to_string(upload.size()));
  e.meta.add("wordmarc:paragraphs", std::to_string(facts.paragraphs));
  // A document that was identified as sound still counts as damaged when its data stops in the
  // middle of a record.
  const bool damaged = e.id.verdict == wmhost::Verdict::damaged || facts.endsInsideRecord;
  e.meta.add("wordmarc:damaged", damaged ? "true" : "false");
  if (damaged) {
    e.meta.add("wordmarc:damageOffset", std::to_string(e.id.offset));
    e.meta.add("wordmarc:damage", e.id.evidence);
  }
  return e;
}

std::string writeContent(const wmhost::FilterLibrary& lib, const Upload& upload, Content content,
                         const std::string& resourceName, std::ostream& out) {
  if (content == Content::none) return {};
  wmhost::RenderRequest request;
  request.format = content == Content::text ? wmhost::Format::Text : wmhost::Format::Html;
  request.name = resourceName.empty() ? "document" : resourceName;
  return wmhost::renderDocument(lib, upload.source(), request, out);
}

JsonStringStream::JsonStringStream(std::ostream& target) : std::ostream(&escaper_), escaper_(target) {}

std::streamsize JsonStringStream::Escaper::xsputn(const char* s, std::streamsize n) {
  static const char kHex[] = "0123456789abcdef";
  std::streamsize plain = 0;  // bytes that go out as they are, not yet written
  for (std::streamsize i = 0; i < n; ++i) {
    // Unsigned, so that bytes from 0x80 up pass as plain instead of comparing as negative.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++plain;
      continue;
    }
    // For ab"c the quote is met at i = 2 with plain = 2, so the two bytes from s + 0 go out before
    // the escape; the c waits for the write after the loop.
    out_.write(s + i - plain, plain);
    plain = 0;
    switch (c) {
      case '"': out_ << "\\\""; break;
      case '\\': out_ << "\\\\"; break;
      case '\n': out_ << "\\n"; break;
      case '\t': out_ << "\\t"; break;
      case '\r': out_ << "\\r"; break;
      default: {
        const char esc[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out_.write(esc, sizeof esc);
      }
    }
  }
  out_.write(s + n - plain, plain);
  return n;
}

JsonStringStream::Escaper::int_type JsonStringStream::Escaper::overflow(int_type ch) {
  // eof carries no character to write, and not_eof reports success.
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  const char c = traits_type::to_char_type(ch);
  xsputn(&c, 1);
  return ch;
}

std::string fileNameOf(const std::string& header) {
  size_t at = header.find("filename=");
  if (at == std::string::npos) return {};
  at += 9;
  std::string name;
  // In filename=b'a b' at is 9, the name starts at 11 and the closing quote is at 14, giving 14 -
  // 9 - 2 = 3 characters. Without a closing quote the rest of the header is taken.
  if (header.compare(at, 2, "b'") == 0 || header.compare(at, 2, "b\"") == 0) {
    const char quote = header[at + 1];
    const size_t end = header.find(quote, at + 2);
    name = header.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
  } else if (at < header.size() && header[at] == '"') {
    const size_t end = header.find('"', at + 1);
    name = header.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
  } else {
    const size_t end = header.find(';', at);
    name = header.substr(at, end == std::string::npos ? std::string::npos : end - at);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  }
  return name;
}

}  // namespace wmserver
