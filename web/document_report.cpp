/*
 * Reads one document through the filter three times, as two traces and a chunk listing, and joins
 * the results under fixed headings; a failed pass leaves an error line in the text and the next
 * pass still runs.
 */
#include "web/document_report.h"

#include <sstream>

#include "host/session/document_job.h"

namespace wmweb {
namespace {

void appendHex(std::string& out, const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < count; ++i) {
    // High four bits first, so the byte 0x3a becomes "3a" and each byte takes exactly two digits.
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
}

std::string traceOf(const wmhost::FilterLibrary& lib, const wmhost::DocumentSource& source, bool chunked) {
  wmhost::RenderRequest request;
  request.format = wmhost::Format::Trace;
  request.chunked = chunked;
  std::ostringstream out;
  const std::string error = wmhost::renderDocument(lib, source, request, out);
  std::string text = std::move(out).str();
  // Goes after whatever was rendered before the failure, which stays in the report.
  if (!error.empty()) text += "error: " + error + "\n";
  return text;
}

}  // namespace

std::string reportDocument(const wmhost::FilterLibrary& lib, const wmhost::DocumentSource& source) {
  std::string report = "== one read\n" + traceOf(lib, source, false);
  report += "== a read per chunk\n" + traceOf(lib, source, true);
  report += "== restart points\n";
  const std::string error = wmhost::listChunks(lib, source, [&report](const wmhost::ChunkEntry& c) {
    // A 12-character chunk 0 that does not end the data gives "0 paragraph 12 " and then its point
    // in hex.
    report += std::to_string(c.index) + (c.endOfData ? " end " : " paragraph ") +
              std::to_string(c.characters) + " ";
    appendHex(report, c.point.data(), c.point.size());
    report += '\n';
  });
  if (!error.empty()) report += "error: " + error + "\n";
  return report;
}

}  // namespace wmweb
