// Counts what reading a document asks of the host: bytes taken and host
// calls, from VwStreamOpen to the end of the data. Shared by the bounded-work
// test and its benchmark.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "testkit/hostile_documents.h"
#include "testkit/memory_file.h"
#include "testkit/output_checks.h"

namespace hostile {

struct Work {
  uint64_t bytesTaken = 0;
  uint64_t hostCalls = 0;
  uint64_t reads = 0;  // VwStreamRead calls
  // The most host calls one read made beyond two per host block it was
  // delivered (a refill asks where the file stands, then reads).
  int64_t mostCallsBeyondTwoPerBlock = 0;
  uint64_t blocksDelivered = 0;
  bool ended = false;
  std::string firstBad;
};

inline int32_t stopAtEveryBreak(Checker&, int32_t) { return 1; }

// How the host file hands out its bytes: as many as asked (0), at most
// `limit` a read, or a count drawn from 1 to 2048 for every read.
struct HostReads {
  const char* name;
  uint32_t limit;
  bool random;
};

inline const std::vector<HostReads>& hostReadShapes() {
  static const std::vector<HostReads> shapes = {{"whole_blocks", 0, false},
                                                {"reads_of_2047", 2047, false},
                                                {"reads_of_1024", 1024, false},
                                                {"reads_of_512", 512, false},
                                                {"random_short_reads", 0, true}};
  return shapes;
}

inline Work measureWork(const Bytes& doc, bool stopEverywhere, const HostReads& reads = hostReadShapes()[0]) {
  wmt::MemoryFile file(doc);
  file.strict = true;
  file.readLimit = reads.limit;
  if (reads.random) {
    // Seeded, so that every run sees the same reads.
    file.readLimit = 1 + 2048 / 3;
    file.afterRead = [state = uint32_t{12345}](wmt::MemoryFile& f) mutable {
      state = state * 1664525u + 1013904223u;
      f.readLimit = 1 + (state >> 8) % 2048;
    };
  }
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
      const uint64_t callsBefore = file.hostCalls();
      const uint64_t blocksBefore = file.blocksDelivered;
      VwStreamRead(cf, proc);
      ++work.reads;
      const auto beyond = static_cast<int64_t>(file.hostCalls() - callsBefore) -
                          2 * static_cast<int64_t>(file.blocksDelivered - blocksBefore);
      work.mostCallsBeyondTwoPerBlock = std::max(work.mostCallsBeyondTwoPerBlock, beyond);
      work.ended = checker.lastBreak == VW_BREAK_END;
    }
  }
  work.bytesTaken = file.bytesRead;
  work.hostCalls = file.hostCalls();
  work.blocksDelivered = file.blocksDelivered;
  work.firstBad = checker.firstBad.empty() ? file.breach : checker.firstBad;
  VwBlockFile* back = nullptr;
  VwLocalDown(cf, &back, proc);
  VwFreeProc(proc);
  return work;
}

}  // namespace hostile
