// An in-memory host file object that logs every host call and can be made
// unpleasant on purpose: failing reads, seeks and tells, short reads, reads
// that overstate their count, a file that grows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "wmfilter/wmfilter.h"

namespace wmt {

// Every open made through any MemoryFile: the open slot is not told which
// file it belongs to.
struct OpenLog {
  std::vector<std::string> calls;  // "open 1 a/b/c.doc 1", "open 9 c.doc 1"
  // Answers the new file, or null to fail the open.
  std::function<VwBlockFile*(uint32_t kind, const void* target)> handler;
  void reset() {
    calls.clear();
    handler = nullptr;
  }
};

struct MemoryFile {
  VwBlockFile base;  // first, so a VwBlockFile* is a MemoryFile*
  std::vector<uint8_t> data;
  uint32_t pos = 0;

  // Fault injection. Calls are counted from 1; 0 means never.
  uint32_t failReadAt = 0;
  uint32_t failSeekAt = 0;
  uint32_t failTellAt = 0;
  bool failReadsFrom = false;                  // with failReadAt: that read and all later ones fail
  uint32_t readLimit = 0;                      // nonzero: a read delivers at most this many bytes
  uint32_t overstateBy = 0;                    // a read reports this many bytes more than it gave
  bool failLeavesCount = false;                // a failing read stores no count at all
  std::function<void(MemoryFile&)> afterRead;  // e.g. grow the file

  // What happened.
  uint32_t reads = 0, seeks = 0, tells = 0, closes = 0;
  uint32_t blocksDelivered = 0;  // reads that delivered a byte or more
  uint64_t bytesRead = 0;
  bool logging = false;
  std::vector<std::string> log;  // "read 2048 -> 0 got=2048", "seek 0 100 -> 0", ...

  MemoryFile();
  explicit MemoryFile(std::vector<uint8_t> bytes);
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  VwBlockFile* block() { return &base; }
  static MemoryFile* of(VwBlockFile* file) { return reinterpret_cast<MemoryFile*>(file); }
  uint32_t hostCalls() const { return reads + seeks + tells; }
  void resetCounts();
  static OpenLog& opens();
};

}  // namespace wmt
