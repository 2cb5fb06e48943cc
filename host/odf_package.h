// An OpenDocument package: named parts zipped into one file, the mimetype
// first and stored uncompressed so that a reader can tell the file's kind
// from its first bytes.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace wmhost {

struct PackagePart {
  std::string name;  // "content.xml", "META-INF/manifest.xml", ...
  std::string data;
};

// Writes the package with `mimetype` and `parts` in that order to `out`;
// answers "" or the reason it could not.
std::string writeOdfPackage(const std::string& mimetype, const std::vector<PackagePart>& parts,
                            std::ostream& out);

}  // namespace wmhost
