// The in-memory host file object of the tests, the fuzz targets and the A/B
// check: it logs every host call and can be made unpleasant on purpose
// (failing reads, seeks and tells, short reads, reads that overstate their
// count, a file that grows). In strict mode it also checks that the filter
// keeps the host-file contract, and fills the rest of every read's buffer
// with a marker byte, so that a byte the filter takes beyond the count it
// was given shows as the marker.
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
  bool failsFrom = false;                      // with failSeekAt or failTellAt: later ones fail too

  // Strict mode. A breach of the contract is kept in `breach` (the first
  // one) and handed to onBreach when set; the call then fails.
  bool strict = false;
  uint8_t marker = kReadMarker;
  uint32_t largestRead = kLargestFilterRead;
  bool whence2Allowed = true;  // the filter's own reads never ask for it; VwCharSeek's whence 2 does
  std::string breach;
  std::function<void(const std::string&)> onBreach;
  static constexpr uint8_t kReadMarker = 0xA5;
  static constexpr uint32_t kLargestFilterRead = 2048;  // the character file's buffer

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
  // Whether call number `call` of a kind fails, its failXAt being `at`.
  static bool failsAt(uint32_t call, uint32_t at, bool from) {
    return at != 0 && (call == at || (from && call > at));
  }
  void resetCounts();
  static OpenLog& opens();
};

}  // namespace wmt
