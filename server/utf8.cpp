#include "server/utf8.h"

#include "host/render/presentation.h"

namespace wmserver {

size_t utf8SequenceLength(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n = 0;
  uint32_t cp = 0;
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
    cp = c & 0x1fu;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    cp = c & 0x0fu;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    cp = c & 0x07u;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3fu);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
    return 0;
  return n;
}

std::string nameAsText(std::string_view name) {
  bool utf8 = true;
  for (size_t i = 0; i < name.size() && utf8;) {
    const size_t n = utf8SequenceLength(name, i);
    utf8 = n > 0;
    i += n;
  }
  std::string out;
  for (size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    const size_t n = utf8 && c >= 0x80 ? utf8SequenceLength(name, i) : 1;
    if (n > 1)
      out.append(name.substr(i, n));
    else
      wmhost::appendDocumentChar(out, c, true);
    i += n;
  }
  return out;
}

}  // namespace wmserver
