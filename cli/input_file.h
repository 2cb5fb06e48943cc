// A document as the filter needs it: a regular file it can seek in, under
// 4 GiB (the format's positions are 32-bit). Standard input ("-") and FIFOs
// are copied to a temporary file first, at most 4 GiB of them, and the copy
// goes when the object goes or a fatal signal ends the process. A device or
// socket is refused: reading one could never end. A path of any length
// opens (path() is then a short name for it: host/tool_io/long_path.h).
#pragma once

#include <memory>
#include <string>

#include "host/tool_io/input_source.h"
#include "host/tool_io/long_path.h"
#include "host/tool_io/temporary_file.h"

class InputFile {
 public:
  // "" or the reason the file is refused or a copy failed. A file that does
  // not exist or cannot be read is passed on as it is, for the session to
  // report.
  std::string open(const std::string& file);
  const std::string& path() const { return path_; }

 private:
  std::string copyFrom(wmhost::InputSource& in);
  std::unique_ptr<wmhost::ShortPath> reach_;
  std::string path_;
  wmhost::TemporaryFile copy_;
};
