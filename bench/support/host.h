// The benchmark host: a lean in-memory file object (no logging, no fault
// injection, so that only the filter's own costs show), output routines that
// do almost nothing, and an instance over a document, set up as a host sets
// one up.
#pragma once

#include <cstdint>

#include "bench/support/documents.h"
#include "host/calls/call.h"
#include "wmfilter/wmfilter.h"

namespace wmb {

struct LeanFile {
  VwBlockFile base;  // first, so a VwBlockFile* is a LeanFile*
  const uint8_t* data;
  uint32_t size;
  uint32_t pos;
  uint32_t reads;  // host reads, for the figures
};

void initLeanFile(LeanFile& file, const Bytes& bytes);

// What the output routines leave behind. Every call adds its arguments to
// `sum`; a break also notes its type and answers as `stopAtParagraphs` says.
// The routines are the adapter's over this one object (no lookup of the
// user words), so a call costs what onCall costs.
struct HostSink {
  uint64_t sum = 0;
  int32_t lastBreak = 0;
  bool stopAtParagraphs = false;  // answer 1 at every paragraph end, not only at the end

  int32_t onCall(const wmhost::Call& call) {
    // Indexed, not a loop: the compiler then folds the arguments a routine
    // does not take, and SoChar costs one add.
    const auto& a = call.args;
    sum += static_cast<uint64_t>(a[0] + a[1] + a[2] + a[3] + a[4]);
    if (call.routine != VW_SO_BREAK) return 0;
    lastBreak = static_cast<int32_t>(call.args[0]);
    return (lastBreak == VW_BREAK_END || stopAtParagraphs) ? 1 : 0;
  }
};
extern HostSink sink;

// Registers every routine the filter calls through VwSetSoRtn, and the
// user words.
void registerRoutines(VwProc* proc);
// The routine registered for SoChar.
SoCharRtn charRoutine();

// The floor: the whole of `file` in 2048-byte host reads, and one indirect
// call of `routine` per byte. It lives here, beside the host's routines, so
// that its calls are as near as the filter's.
void readFloor(LeanFile& file, SoCharRtn routine);

// AllocProc, LocalUp over a lean file on `bytes`, the routines and the user
// words; the document is not opened.
class Instance {
 public:
  explicit Instance(const Bytes& bytes);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  int32_t open();  // from offset 0: VwCharSeek, VwStreamOpen
  // VwStreamOpen, VwStreamSection, then reads until the end of the data.
  void readAll();

  LeanFile file{};
  VwProc* proc = nullptr;
  VwCharFile* cf = nullptr;
  VwFileInfo info{};
};

}  // namespace wmb
