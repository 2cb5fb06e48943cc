// The documents `wmview convert` is asked for: each file named, and with -r
// every file under each folder named, with the place its output takes under
// the output folder, so the folders' tree is mirrored there.
#pragma once

#include <string>
#include <vector>

struct ConvertInput {
  std::string file;      // the path to read
  std::string relative;  // its path under the folder it was found in (its output's under the output folder)
};

struct ConvertRefusal {
  std::string file;
  std::string reason;  // "not a WordMARC document (why)"
};

struct ConvertInputs {
  std::vector<ConvertInput> inputs;
  std::vector<ConvertRefusal> skipped;     // files found in folders that are not WordMARC documents
  std::vector<ConvertRefusal> refused;     // files named that are not, unless forced
  std::vector<ConvertRefusal> unreadable;  // folders in the trees that cannot be read
  // FIFOs, devices and sockets found in folders: no documents, and not read
  // (reading one may never end), as identify says of them.
  std::vector<ConvertRefusal> notRegular;
  std::vector<ConvertRefusal> linksToFolders;  // found in folders, not followed
  std::string error;                           // a folder named without -r, or one that cannot be walked
};

// A regular file is taken when it is a WordMARC document (damaged ones
// included), or with `force` always; a device, FIFO or socket named is
// passed on, so the conversion reads it as a view does; links to folders are
// not followed (a link can make a loop).
ConvertInputs collectConvertInputs(const std::vector<std::string>& args, bool recursive, bool force);
