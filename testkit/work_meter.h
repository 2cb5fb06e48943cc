// Counts what reading a document asks of the host: bytes taken and host
// calls, from VwStreamOpen to the end of the data. Shared by the bounded-work
// test and its benchmark.
#pragma once

#include <cstdint>
#include <string>

#include "testkit/hostile_documents.h"
#include "testkit/memory_file.h"
#include "testkit/output_checks.h"

namespace hostile {

struct Work {
  uint64_t bytesTaken = 0;
  uint64_t hostCalls = 0;
  uint64_t reads = 0;  // VwStreamRead calls
  bool ended = false;
  std::string firstBad;
};

inline int32_t stopAtEveryBreak(Checker&, int32_t) { return 1; }

inline Work measureWork(const Bytes& doc, bool stopEverywhere) {
  wmt::MemoryFile file(doc);
  VwProc* proc = VwAllocProc();
  VwCharFile* cf = nullptr;
  VwLocalUp(file.block(), &cf, proc);
  Checker checker;
  if (stopEverywhere) checker.answer = stopAtEveryBreak;
  checker.attach(proc);
  VwFileInfo info{};
  Work work;
  if (VwStreamOpen(cf, 0, 0, &info, proc) == 0) {
    // No document holds more paragraphs than bytes.
    const uint64_t maxReads = doc.size() + 10;
    while (!work.ended && work.reads < maxReads) {
      checker.lastBreak = 0;
      VwStreamRead(cf, proc);
      ++work.reads;
      work.ended = checker.lastBreak == VW_BREAK_END;
    }
  }
  work.bytesTaken = file.bytesRead;
  work.hostCalls = file.hostCalls();
  work.firstBad = checker.firstBad;
  VwBlockFile* back = nullptr;
  VwLocalDown(cf, &back, proc);
  VwFreeProc(proc);
  return work;
}

}  // namespace hostile
