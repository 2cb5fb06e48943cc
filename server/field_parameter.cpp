/*
 * Walks the value from semicolon to semicolon, taking the quotes off each value before its key is
 * compared, until the first match.
 */
#include "server/field_parameter.h"

#include "server/request_head.h"

namespace wmserver {
std::optional<std::string> fieldParameter(std::string_view value, std::string_view name) {
  size_t at = value.find(';');
  while (at != std::string_view::npos && at < value.size()) {
    ++at;
    const size_t eq = value.find('=', at);
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view key = trimBlanks(value.substr(at, eq - at));
    size_t i = eq + 1;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    std::string v;
    if (i < value.size() && value[i] == '"') {
      for (++i; i < value.size() && value[i] != '"'; ++i) {
        // A backslash is dropped and the character after it kept, even a quote, so that one does
        // not end the loop.
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        v += value[i];
      }
      // The search starts at the closing quote, so a semicolon inside the quotes ends nothing.
      at = value.find(';', i);
    } else {
      const size_t end = value.find(';', i);
      v = trimBlanks(value.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
      at = end;
    }
    if (equalsIgnoringCase(key, name)) return v;
  }
  return std::nullopt;
}

}  // namespace wmserver
