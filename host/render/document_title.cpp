/*
 * Judges the name as a whole: one malformed sequence sends its every byte through
 * appendDocumentChar, where otherwise only control bytes go.
 */
#include "host/render/document_title.h"

#include "host/render/presentation.h"

namespace wmhost {
namespace {

bool isUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // 0xe9 shifted by four is 14, so three bytes are due; in "caf\xe9 prices.wm" a space follows,
    // no continuation byte, and the name fails.
    const size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > s.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += length;
  }
  return true;
}

}  // namespace

std::string documentTitle(std::string_view name) {
  const bool utf8 = isUtf8(name);
  std::string out;
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f || !utf8)
      appendDocumentChar(out, b, true);
    else
      out += c;
  }
  return out;
}

}  // namespace wmhost
