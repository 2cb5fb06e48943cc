#include "server/file_name.h"

namespace wmserver {

std::string fileNameOf(const std::string& header) {
  size_t at = header.find("filename=");
  if (at == std::string::npos) return {};
  at += 9;
  std::string name;
  if (header.compare(at, 2, "b'") == 0 || header.compare(at, 2, "b\"") == 0) {
    const char quote = header[at + 1];
    const size_t end = header.find(quote, at + 2);
    name = header.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
  } else if (at < header.size() && header[at] == '"') {
    const size_t end = header.find('"', at + 1);
    name = header.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
  } else {
    const size_t end = header.find(';', at);
    name = header.substr(at, end == std::string::npos ? std::string::npos : end - at);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  }
  return name;
}

}  // namespace wmserver
