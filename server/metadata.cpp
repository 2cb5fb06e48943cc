/*
 * Writes a metadata list as JSON or CSV and looks up single fields in it. Fields come out in
 * stored order, and a key added twice is written twice.
 */
#include "server/metadata.h"

#include <nlohmann/json.hpp>

namespace wmserver {
namespace {

// A JSON string; a byte that is not UTF-8 (none should come) becomes U+FFFD
// rather than an error.
std::string jsonString(const std::string& s) {
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Quoting every field lets commas and line ends stand as they are; only quotes are doubled, so a"b
// becomes "a""b".
std::string csvField(const std::string& s) {
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace

// The first of several equal keys wins. The pointer leads into fields and holds until that vector
// changes.
const std::string* Metadata::find(const std::string& key) const {
  for (const auto& [k, v] : fields)
    if (k == key) return &v;
  return nullptr;
}

std::string jsonMembers(const Metadata& meta) {
  std::string out;
  for (const auto& [key, value] : meta.fields) {
    if (!out.empty()) out += ',';
    out += jsonString(key) + ':';
    out += key == "X-TIKA:Parsed-By" ? "[" + jsonString(value) + "]" : jsonString(value);
  }
  return out;
}

std::string metadataJson(const Metadata& meta) { return "{" + jsonMembers(meta) + "}"; }

std::string metadataCsv(const Metadata& meta) {
  std::string out;
  for (const auto& [key, value] : meta.fields) out += csvField(key) + "," + csvField(value) + "\n";
  return out;
}

}  // namespace wmserver
