// The benchmark host: a lean in-memory file object (no logging, no fault
// injection, so that only the filter's own costs show), output routines that
// do almost nothing, and an instance over a document, set up as a host sets
// one up.
#pragma once

#include <cstdint>

#include "bench/support/documents.h"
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

// What the output routines leave behind. Every routine adds its arguments
// to `sum`; the break routine also notes its type and answers as `stopAt`
// says.
struct HostSink {
  uint64_t sum = 0;
  int32_t lastBreak = 0;
  bool stopAtParagraphs = false;  // answer 1 at every paragraph end, not only at the end
};
extern HostSink sink;

// Registers every routine the filter calls through VwSetSoRtn.
void registerRoutines(VwProc* proc);
// The routine registered for SoChar.
SoCharRtn charRoutine();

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
