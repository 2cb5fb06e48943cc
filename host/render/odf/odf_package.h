// An OpenDocument package: named parts zipped into one file, the mimetype
// first and stored uncompressed so that a reader can tell the file's kind
// from its first bytes.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace wmhost {

struct PackagePart {
  std::string name;  // "content.xml", "META-INF/manifest.xml", ...
  std::string data;
  // When set, the part is this file's bytes from its start instead of
  // `data`; the package closes it.
  std::FILE* file = nullptr;
};

// Writes the package with `mimetype` and `parts` in that order to `out`;
// answers "" or the reason it could not. The archive is built in an unnamed
// temporary file, so neither the parts nor the archive need be in memory.
std::string writeOdfPackage(const std::string& mimetype, std::vector<PackagePart>& parts, std::ostream& out);

}  // namespace wmhost
