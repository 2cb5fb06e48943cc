// An OpenDocument package: named parts zipped into one file, the mimetype
// first and stored uncompressed so that a reader can tell the file's kind
// from its first bytes.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "host/render/odf/odf_deflate.h"

namespace wmhost {

struct PackagePart {
  std::string name;  // "content.xml", "META-INF/manifest.xml", ...
  std::string data;
  // When given, the part is these pieces instead of `data`, deflated and
  // finished, one after another, the last one ending the stream; they are
  // copied as they are.
  std::vector<const OdfDeflater*> deflated = {};
};

// Writes the package with `mimetype` and `parts` in that order to `out`;
// answers "" or the reason it could not. The archive is built in an unnamed
// temporary file, so neither a deflated part nor the archive need be in
// memory.
std::string writeOdfPackage(const std::string& mimetype, std::vector<PackagePart>& parts, std::ostream& out);

}  // namespace wmhost
