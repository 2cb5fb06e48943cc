#include "server/utf8.h"

#include "host/render/presentation.h"
#include "host/render/utf8_sequence.h"

namespace wmserver {

std::string nameAsText(std::string_view name) {
  bool utf8 = true;
  for (size_t i = 0; i < name.size() && utf8;) {
    const size_t n = wmhost::utf8SequenceLength(name, i);
    utf8 = n > 0;
    i += n;
  }
  std::string out;
  for (size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    const size_t n = utf8 && c >= 0x80 ? wmhost::utf8SequenceLength(name, i) : 1;
    if (n > 1)
      out.append(name.substr(i, n));
    else
      wmhost::appendDocumentChar(out, c, true);
    i += n;
  }
  return out;
}

}  // namespace wmserver
