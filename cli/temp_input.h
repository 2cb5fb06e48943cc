// Standard input copied to a temporary file: the filter seeks, a pipe does
// not. The file is removed when the object goes.
#pragma once

#include <string>

class TempInput {
 public:
  TempInput() = default;
  ~TempInput();
  TempInput(const TempInput&) = delete;
  TempInput& operator=(const TempInput&) = delete;

  // Copies all of standard input; "" or the reason.
  std::string copyStandardInput();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
