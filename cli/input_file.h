// A document as the filter needs it: a file it can seek in. "-" (standard
// input) and files that cannot seek (pipes, terminals) are copied to a
// temporary file first, which goes when the object goes.
#pragma once

#include <string>

class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // "" or the reason a copy failed. A file that does not exist or cannot be
  // read is passed on as it is, for the session to report.
  std::string open(const std::string& file);
  const std::string& path() const { return path_; }

 private:
  std::string copyFrom(int fd);
  std::string path_;
  bool temporary_ = false;
};
