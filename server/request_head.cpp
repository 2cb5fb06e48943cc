/*
 * Finds, bounds and parses the head of an HTTP/1 request. headEnd tells where a head ends and
 * headOverLimit can judge one still arriving; parseHead then splits the lines, reads the request
 * line and the fields, and derives the framing, the expectation, the connection's persistence and
 * the content codings. Failures are returned as the status to answer with, 0 meaning success. The
 * helpers for blanks, lists and case are shared with the readers of single header values.
 */
#include "server/request_head.h"

#include <algorithm>
#include <cctype>

namespace wmserver {
namespace {

// The characters HTTP allows in a token. The argument is unsigned because isalnum is undefined for
// negative values.
bool isTokenChar(unsigned char c) {
  return std::isalnum(c) != 0 ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Gives -1 when fewer than two characters are left or either is not a hex digit; 2F gives 2 * 16 +
// 15 = 47.
int hexByte(std::string_view s, size_t at) {
  if (at + 1 >= s.size()) return -1;
  const int hi = hexValue(s[at]), lo = hexValue(s[at + 1]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// The lines are views into bytes, so that buffer must outlive them. A final line end adds no extra
// line: a request line followed by an empty line gives exactly two.
bool splitHeadLines(std::string_view bytes, std::vector<std::string_view>& lines) {
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only a CR right before the LF is part of the line end. One elsewhere is refused, as another
    // reader might take it for a line end.
    if (line.find('\r') != std::string_view::npos) return false;
    lines.push_back(line);
    at = end + 1;
  }
  return true;
}

bool parseFieldLines(const std::vector<std::string_view>& lines, Fields& fields) {
  // The first line is the start line, the last the empty one that ends the head.
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const size_t colon = line.find(':');
    // A field folded onto a line of its own, or a blank before the colon,
    // is read differently by different servers.
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) return false;
    const std::string_view value = trimBlanks(line.substr(colon + 1));
    for (char c : value)
      if (c == '\0') return false;
    fields.emplace_back(line.substr(0, colon), value);
  }
  return true;
}

namespace {

// The request line's length (without its line end), or the head's when it
// has no line end yet.
size_t requestLineLength(std::string_view bytes) {
  const size_t end = bytes.find('\n');
  return end == std::string_view::npos ? bytes.size() : end;
}

// The field lines so far (the request line and the empty line aside).
size_t fieldLines(std::string_view bytes) {
  // The empty line that ends a complete head is still in this count; headOverLimit allows for it.
  const size_t lines = static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  return lines > 0 ? lines - 1 : 0;
}

bool parseRequestLine(std::string_view line, RequestHead& head, int& status) {
  // Every refusal below is a 400 except an unsupported major version, which sets 505.
  status = 400;
  const size_t sp1 = line.find(' ');
  const size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  // Exactly two spaces must be present, so a target with a space in it is refused, as is a line
  // without a version.
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) return false;
  const std::string_view method = line.substr(0, sp1);
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  // Kept even when refused, for the log (which escapes them).
  head.method = method;
  head.target = target;
  if (!isToken(method) || target.empty()) return false;
  // Leaves only visible ASCII, 0x21 to 0x7e; anything else has to arrive percent-encoded.
  for (char c : target)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) return false;
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' ||
      std::isdigit(static_cast<unsigned char>(version[5])) == 0 ||
      std::isdigit(static_cast<unsigned char>(version[7])) == 0)
    return false;
  // The shape was checked first, so HTTP/2.0 gets 505 while HTTP/x.1 gets 400.
  if (version[5] != '1') {
    status = 505;
    return false;
  }
  head.minorVersion = version[7] - '0';
  return true;
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::vector<std::string> listElements(std::string_view value) {
  std::vector<std::string> out;
  size_t at = 0;
  // Empty elements are dropped, so "a, ,b" gives a and b, and an empty value gives an empty list.
  while (at <= value.size()) {
    size_t end = value.find(',', at);
    if (end == std::string_view::npos) end = value.size();
    const std::string_view e = trimBlanks(value.substr(at, end - at));
    if (!e.empty()) out.emplace_back(e);
    at = end + 1;
  }
  return out;
}

// Returns the first field of that name, so a caller that cares about repeats has to count them, as
// parseHead does. The pointer leads into fields.
const std::string* RequestHead::field(std::string_view name) const {
  for (const auto& [k, v] : fields)
    if (equalsIgnoringCase(k, name)) return &v;
  return nullptr;
}

size_t headEnd(std::string_view bytes) {
  // Empty lines before the request line are skipped by the caller.
  for (size_t at = bytes.find('\n'); at != std::string_view::npos; at = bytes.find('\n', at + 1)) {
    // Takes the empty line as LF or CRLF and returns the offset just past it: for GET / HTTP/1.1
    // and an empty line, both ended by CRLF, that is 18.
    if (at + 1 < bytes.size() && bytes[at + 1] == '\n') return at + 2;
    if (at + 2 < bytes.size() && bytes[at + 1] == '\r' && bytes[at + 2] == '\n') return at + 3;
  }
  return std::string_view::npos;
}

int headOverLimit(std::string_view bytes, const HeadLimits& limits) {
  // Tested before the total size, so an overlong target is answered with 414 rather than 431.
  if (requestLineLength(bytes) > limits.maxBytes) return 414;
  // The one extra is the closing empty line: with a limit of 100, a complete head of 100 fields
  // has 102 line ends, which fieldLines counts as 101.
  if (bytes.size() > limits.maxBytes || fieldLines(bytes) > limits.maxFields + 1) return 431;
  return 0;
}

// Expects a complete head and a fresh RequestHead, since fields and codings are appended. On a
// refusal, what was read so far stays in head.
int parseHead(std::string_view bytes, const HeadLimits& limits, RequestHead& head) {
  if (const int over = headOverLimit(bytes, limits); over != 0) return over;
  std::vector<std::string_view> lines;
  if (!splitHeadLines(bytes, lines) || lines.size() < 2) return 400;
  int status = 0;
  if (!parseRequestLine(lines[0], head, status)) return status;
  if (!parseFieldLines(lines, head.fields)) return 400;
  if (head.fields.size() > limits.maxFields) return 431;

  size_t hosts = 0, lengths = 0;
  const std::string* transfer = nullptr;
  bool transferTwice = false;
  for (const auto& [k, v] : head.fields) {
    if (equalsIgnoringCase(k, "Host")) ++hosts;
    if (equalsIgnoringCase(k, "Content-Length")) ++lengths;
    if (equalsIgnoringCase(k, "Transfer-Encoding")) {
      transferTwice = transfer != nullptr;
      transfer = &v;
    }
  }
  // HTTP/1.1 requires exactly one Host; HTTP/1.0 may leave it out but not repeat it.
  if (head.minorVersion >= 1 && hosts != 1) return 400;
  if (hosts > 1 || lengths > 1 || transferTwice) return 400;
  if (transfer != nullptr) {
    // Framing by both would let a proxy and this server split the bytes
    // into different requests.
    if (lengths > 0 || head.minorVersion == 0) return 400;
    const std::vector<std::string> codings = listElements(*transfer);
    // Without chunked as the last coding the end of the body cannot be found: "gzip" alone gets
    // 400, while "gzip, chunked" is well formed but not supported and gets 501.
    if (codings.empty() || !equalsIgnoringCase(codings.back(), "chunked")) return 400;
    if (codings.size() > 1) return 501;
    head.framing = Framing::chunked;
  } else if (const std::string* length = head.field("Content-Length")) {
    // Eighteen digits fit in 64 bits, so stoull cannot throw for range, and the digit test keeps
    // out signs, blanks and lists such as "5, 5".
    if (length->empty() || length->size() > 18 ||
        length->find_first_not_of("0123456789") != std::string::npos)
      return 400;
    head.framing = Framing::length;
    head.length = std::stoull(*length);
  }

  if (const std::string* expect = head.field("Expect")) {
    if (!equalsIgnoringCase(*expect, "100-continue")) return 417;
    // 100-continue is unknown to HTTP/1.0, so the expectation of such a client is ignored.
    head.expectContinue = head.minorVersion >= 1;
  }
  // HTTP/1.1 stays open unless told to close; HTTP/1.0 closes unless it asks for keep-alive.
  bool keepAlive = head.minorVersion >= 1;
  for (const auto& [k, v] : head.fields) {
    if (!equalsIgnoringCase(k, "Connection")) continue;
    for (const std::string& option : listElements(v)) {
      if (equalsIgnoringCase(option, "close")) keepAlive = false;
      if (equalsIgnoringCase(option, "keep-alive") && head.minorVersion == 0) keepAlive = true;
    }
  }
  head.wantsClose = !keepAlive;
  for (const auto& [k, v] : head.fields) {
    if (!equalsIgnoringCase(k, "Content-Encoding")) continue;
    // Codings are kept in the order listed, across repeated fields too. identity changes nothing
    // and is left out, so an empty list means that RequestBody builds no decoder.
    for (const std::string& coding : listElements(v))
      if (!equalsIgnoringCase(coding, "identity")) head.contentCodings.push_back(coding);
  }
  return 0;
}

}  // namespace wmserver
