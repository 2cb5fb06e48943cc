#include "server/negotiation.h"

namespace wmserver {

std::vector<std::string> acceptedTypes(const std::string& accept) {
  std::vector<std::string> types;
  size_t at = 0;
  while (at <= accept.size()) {
    size_t end = accept.find(',', at);
    if (end == std::string::npos) end = accept.size();
    std::string t = accept.substr(at, end - at);
    if (const size_t semi = t.find(';'); semi != std::string::npos) t.resize(semi);
    const size_t first = t.find_first_not_of(" \t");
    const size_t last = t.find_last_not_of(" \t");
    if (first != std::string::npos) types.push_back(t.substr(first, last - first + 1));
    at = end + 1;
  }
  return types;
}

std::string negotiate(const std::string& accept, const std::vector<std::string>& offered) {
  const std::vector<std::string> types = acceptedTypes(accept);
  if (types.empty()) return offered.front();
  for (const std::string& t : types) {
    if (t == "*/*") return offered.front();
    for (const std::string& o : offered) {
      if (t == o) return o;
      if (t.size() > 2 && t.compare(t.size() - 2, 2, "/*") == 0 &&
          o.compare(0, t.size() - 1, t, 0, t.size() - 1) == 0)
        return o;
    }
  }
  return {};
}

}  // namespace wmserver
