// A file's metadata in the shapes the Tika server's clients read: a JSON
// object (X-TIKA:Parsed-By as a list), its members alone (to stream around
// the content), and "key","value" CSV lines.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace wmserver {

struct Metadata {
  std::vector<std::pair<std::string, std::string>> fields;  // UTF-8, in the order written
  void add(std::string key, std::string value) { fields.emplace_back(std::move(key), std::move(value)); }
  void append(const Metadata& more) { fields.insert(fields.end(), more.fields.begin(), more.fields.end()); }
  const std::string* find(const std::string& key) const;
};

// "key":value,... without the braces.
std::string jsonMembers(const Metadata& meta);
std::string metadataJson(const Metadata& meta);
std::string metadataCsv(const Metadata& meta);

}  // namespace wmserver
