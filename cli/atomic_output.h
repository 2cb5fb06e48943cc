// An output file that appears whole or not at all: written to a temporary
// file beside it and renamed over it only when everything was written.
#pragma once

#include <fstream>
#include <string>

class AtomicOutput {
 public:
  explicit AtomicOutput(std::string path) : path_(std::move(path)) {}
  ~AtomicOutput();  // removes the temporary file unless committed
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  // Creates the temporary file; "" or the reason.
  std::string open();
  std::ostream& stream() { return out_; }
  // Flushes, closes and renames; "" or the reason.
  std::string commit();

 private:
  std::string path_;
  std::string temp_;
  std::ofstream out_;
  bool committed_ = false;
};
