// What may watch a file object's reads: told each run of bytes the object
// takes from its file, where it lies, as it takes it, so that a check over
// the document's bytes (where its records end) can ride on the filter's
// read instead of reading the file again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wmhost {

class ReadWatcher {
 public:
  virtual void bytesRead(uint64_t offset, const unsigned char* bytes, size_t count) = 0;

 protected:
  ~ReadWatcher() = default;
};

}  // namespace wmhost
