#include "server/json_string_stream.h"

namespace wmserver {

JsonStringStream::JsonStringStream(std::ostream& target) : std::ostream(&escaper_), escaper_(target) {
  // A failure of the target ends the writer's work, as the target's own does.
  exceptions(target.exceptions());
}

std::streamsize JsonStringStream::Escaper::xsputn(const char* s, std::streamsize n) {
  static const char kHex[] = "0123456789abcdef";
  std::streamsize plain = 0;  // bytes that go out as they are, not yet written
  for (std::streamsize i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++plain;
      continue;
    }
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
  return out_ ? n : 0;
}

}  // namespace wmserver
