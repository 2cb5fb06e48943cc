// A request's head as RFC 9112 reads it: the request line, the header
// fields, and what they say of the body's framing. Strict where leniency
// lets two readers of the same bytes disagree (a proxy in front and this
// server): two Content-Length fields, Content-Length beside chunked, a
// field folded over lines, a space before a colon, a bare CR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wmserver {

// Header fields as they came, name and value.
using Fields = std::vector<std::pair<std::string, std::string>>;

struct HeadLimits {
  size_t maxFields;
  size_t maxBytes;
};

enum class Framing { none, length, chunked };

struct RequestHead {
  std::string method;
  std::string target;    // as sent
  int minorVersion = 1;  // HTTP/1.x
  Fields fields;         // values without surrounding blanks
  Framing framing = Framing::none;
  uint64_t length = 0;  // for Framing::length
  bool expectContinue = false;
  bool wantsClose = false;                  // the connection ends after the answer
  std::vector<std::string> contentCodings;  // Content-Encoding, in the order applied, identity left out

  // The first field of that name (any case), or null.
  const std::string* field(std::string_view name) const;
  bool hasBody() const { return framing == Framing::chunked || (framing == Framing::length && length > 0); }
};

// Where the head that starts `bytes` ends (after its empty line), or npos
// while it is not whole. A line may end in CRLF or a bare LF.
size_t headEnd(std::string_view bytes);

// Reads a whole head: 0, or the status of the answer that refuses it (400
// malformed, 414 a request line longer than the head may be, 431 too many
// or too large fields, 417 an Expect other than 100-continue, 501 a
// transfer coding other than chunked, 505 a version other than HTTP/1.x).
int parseHead(std::string_view bytes, const HeadLimits& limits, RequestHead& head);

// The status for a head still arriving that has already broken a limit
// (414, 431), or 0.
int headOverLimit(std::string_view bytes, const HeadLimits& limits);

// What a request's head and an answer's share: the lines of a whole head,
// each without its CRLF or LF (false on a bare CR), and its field lines as
// fields (false when one is folded, has a blank before its colon or a NUL).
bool splitHeadLines(std::string_view bytes, std::vector<std::string_view>& lines);
bool parseFieldLines(const std::vector<std::string_view>& lines, Fields& fields);

bool equalsIgnoringCase(std::string_view a, std::string_view b);
// Without the blanks (spaces and tabs) around it.
std::string_view trimBlanks(std::string_view s);
// The byte two hexadecimal digits at s[at] spell, or -1.
int hexByte(std::string_view s, size_t at);
// The comma-separated elements of a field value, trimmed, empty ones left out.
std::vector<std::string> listElements(std::string_view value);

}  // namespace wmserver
