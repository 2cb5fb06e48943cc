/*
 * Cuts a request's target down to its path and decodes the percent escapes in a single pass, so
 * "%2541" becomes "%41" and is not decoded again.
 */
#include "server/request_target.h"

#include "server/request_head.h"

namespace wmserver {
bool targetPath(std::string_view target, std::string& path) {
  if (target.substr(0, 7) == "http://" || target.substr(0, 8) == "https://") {
    const size_t slash = target.find('/', target.find("//") + 2);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  if (target.empty() || target.front() != '/') return false;
  target = target.substr(0, target.find_first_of("?#"));
  path.clear();
  for (size_t i = 0; i < target.size(); ++i) {
    if (target[i] != '%') {
      path += target[i];
      continue;
    }
    const int escaped = hexByte(target, i + 1);
    // A broken escape gives -1 and "%00" gives 0, so one test refuses both.
    if (escaped <= 0) return false;
    path += static_cast<char>(escaped);
    i += 2;
  }
  return true;
}

}  // namespace wmserver
