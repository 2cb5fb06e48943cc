// Bytes held for a while on the server's side: in memory up to a size
// (and while all bodies and answers together have room there), then in a
// scratch file in TMPDIR that no crash can leave behind, counted in
// --max-spool. A request body is one (the upload), and so is the part of
// an answer its client has not taken yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/tool_io/temporary_file.h"
#include "server/body_budget.h"

namespace wmserver {

class Spool {
 public:
  Spool(BodyBudget& budget, size_t inMemory) : budget_(budget), inMemory_(inMemory) {}
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Keeps the bytes in memory when there is room there; false when there
  // is none, and nothing was taken.
  bool keep(const void* data, size_t size);
  // Writes them to the file, moving what memory holds there first: 0, or
  // 413 (no room in the spool) or 500 (the file cannot be written).
  int write(const void* data, size_t size);
  // In memory while there is room there, else in the file.
  int append(const void* data, size_t size) { return keep(data, size) ? 0 : write(data, size); }
  // Empty again, its room given back (the file is kept for the next bytes).
  void clear();

  uint64_t size() const { return size_; }
  bool onFile() const { return onFile_; }
  int fd() const { return file_.fd(); }
  // What memory holds, while nothing is on the file.
  const uint8_t* memory() const { return memory_.data(); }
  // `wanted` bytes from `offset`: the count read, or -1.
  int64_t readAt(uint64_t offset, void* dest, size_t wanted) const;

 private:
  int writeFile(const void* data, size_t size);

  BodyBudget& budget_;
  size_t inMemory_;
  std::vector<uint8_t> memory_;
  uint64_t memoryTaken_ = 0;  // of the budget's memory
  wmhost::TemporaryFile file_;
  bool onFile_ = false;
  uint64_t size_ = 0;
};

}  // namespace wmserver
