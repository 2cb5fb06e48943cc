// The documents `wmview convert` is asked for: each file named, and with -r
// every file under each folder named, with the place its output takes under
// the output folder, so the folders' tree is mirrored there.
#pragma once

#include <string>
#include <vector>

#include "host/session/loader.h"

struct ConvertInput {
  std::string file;      // the path to read
  std::string relative;  // its output's path under the output folder, without the extension
};

struct ConvertInputs {
  std::vector<ConvertInput> inputs;
  size_t skipped = 0;  // files found in folders that are not WordMARC documents
  std::string error;   // a folder named without -r, or one that cannot be walked
};

// A file found in a folder is taken when the filter identifies it; devices,
// FIFOs and sockets are passed on, so the conversion reports them; links to
// folders are not followed (a link can make a loop).
ConvertInputs collectConvertInputs(const wmhost::FilterLibrary& lib, const std::vector<std::string>& args,
                                   bool recursive);
