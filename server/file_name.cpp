/*
 * Finds an upload's file name in a Content-Disposition value by trying its forms in order. A
 * well-formed filename* wins; otherwise the plain filename is tried as a bytes literal and,
 * failing that, returned as it stands. Each decoder answers none for what it cannot read, which is
 * what gives the next form its turn.
 */
#include "server/file_name.h"

#include "server/field_parameter.h"
#include "server/request_head.h"

namespace wmserver {
namespace {

void appendLatin1(std::string& out, unsigned char byte) {
  if (byte < 0x80) {
    out += static_cast<char>(byte);
  } else {
    // A Latin-1 byte is its own code point and needs two bytes in UTF-8: 0xe9 becomes 0xc3 0xa9.
    out += static_cast<char>(0xc0 | (byte >> 6));
    out += static_cast<char>(0x80 | (byte & 0x3f));
  }
}

// RFC 8187's ext-value, charset'language'pct-encoded; none for another
// charset or a broken escape.
std::optional<std::string> extendedValue(std::string_view v) {
  const size_t first = v.find('\'');
  // Without a first quote there must be no second search, since npos + 1 wraps round to 0.
  const size_t second = first == std::string_view::npos ? first : v.find('\'', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view charset = v.substr(0, first);
  const bool latin1 = equalsIgnoringCase(charset, "ISO-8859-1");
  if (!latin1 && !equalsIgnoringCase(charset, "UTF-8")) return std::nullopt;
  std::string out;
  for (size_t i = second + 1; i < v.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(v[i]);
    if (byte == '%') {
      const int escaped = hexByte(v, i + 1);
      if (escaped < 0) return std::nullopt;
      byte = static_cast<unsigned char>(escaped);
      // Steps over the two hex digits; the loop's own increment passes the last of them.
      i += 2;
    }
    if (latin1)
      appendLatin1(out, byte);
    else
      out += static_cast<char>(byte);
  }
  return out;
}

// A Python bytes literal, b'...' or b"...", as repr() writes one.
std::optional<std::string> bytesLiteral(std::string_view v) {
  // The minimum of 3 keeps the single quote in b' from counting as both the opening and the
  // closing one.
  if (v.size() < 3 || v[0] != 'b' || (v[1] != '\'' && v[1] != '"') || v.back() != v[1]) return std::nullopt;
  const std::string_view body = v.substr(2, v.size() - 3);
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\' || i + 1 == body.size()) {
      out += body[i];
      continue;
    }
    const char c = body[++i];
    switch (c) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x': {
        const int escaped = hexByte(body, i + 1);
        if (escaped < 0) return std::nullopt;
        out += static_cast<char>(escaped);
        i += 2;
        break;
      }
      default: out += c;  // \\ \' \"
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> fileNameOf(std::string_view contentDisposition) {
  if (const auto extended = fieldParameter(contentDisposition, "filename*"))
    if (auto name = extendedValue(*extended)) return name;
  std::optional<std::string> name = fieldParameter(contentDisposition, "filename");
  if (name)
    if (auto decoded = bytesLiteral(*name)) return decoded;
  return name;
}

}  // namespace wmserver
