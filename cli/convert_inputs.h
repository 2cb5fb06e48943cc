// The documents `wmview convert` is asked for: each file named, and with -r
// every file under each folder named, with the place its output takes under
// the output folder, so the folders' tree is mirrored there.
#pragma once

#include <string>
#include <vector>

struct ConvertInput {
  std::string file;      // the path to read
  std::string relative;  // its output's path under the output folder, without the extension
};

struct ConvertRefusal {
  std::string file;
  std::string reason;  // "not a WordMARC document (why)"
};

struct ConvertInputs {
  std::vector<ConvertInput> inputs;
  size_t skipped = 0;                   // files found in folders that are not WordMARC documents
  std::vector<ConvertRefusal> refused;  // files named that are not, unless forced
  std::string error;                    // a folder named without -r, or one that cannot be walked
};

// A regular file is taken when it is a WordMARC document (damaged ones
// included), or with `force` always; devices, FIFOs and sockets are passed
// on, so the conversion reports them; links to folders are not followed (a
// link can make a loop).
ConvertInputs collectConvertInputs(const std::vector<std::string>& args, bool recursive, bool force);
