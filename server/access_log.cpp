/*
 * Turns one request's outcome into a single line of text, its client-sent fields escaped first,
 * and writes that line to standard error under a lock shared by the callers of logLine.
 */
#include "server/access_log.h"

#include <cstdio>
#include <mutex>

#include "host/render/utf8_sequence.h"

namespace wmserver {
namespace {

std::mutex gLogLock;

}  // namespace

// A tab becomes \x09, and a backslash is doubled, so a client that sends the four characters \x09
// is logged as \\x09 and the two stay distinct. A length of 0 from utf8SequenceLength escapes just
// this byte, and the scan resumes at the next one.
std::string escapeForLog(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t n = c < 0x80 ? 1 : wmhost::utf8SequenceLength(text, i);
    // U+0080 to U+009F are controls too: a terminal reads U+009B as CSI.
    const bool control =
        c < 0x20 || c == 0x7f || (c == 0xc2 && n == 2 && static_cast<unsigned char>(text[i + 1]) < 0xa0);
    if (!control && c != '\\' && n > 0) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    if (c == '\\') {
      out += "\\\\";
    } else {
      const char esc[] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
      out.append(esc, sizeof esc);
    }
    ++i;
  }
  return out;
}

// Adds no newline: the caller's text must end in one.
void logLine(const std::string& line) {
  std::lock_guard lock(gLogLock);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void logAccess(const AccessRecord& r) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - r.start).count();
  std::string line = r.method.empty() ? "-" : escapeForLog(r.method);
  line += ' ';
  line += r.target.empty() ? "-" : escapeForLog(r.target);
  line += ' ' + std::to_string(r.status) + ' ' + std::to_string(r.bytes) + ' ' + std::to_string(ms) + "ms";
  if (r.cut) line += " cut";
  line += '\n';
  logLine(line);
}

}  // namespace wmserver
