// The three ways a host reads a document, which must give it the same
// document: straight through in one call; stopping at every break, taking
// the restart point there and restoring it before reading on; and a fresh
// instance (a new file object and VwProc) per chunk, started from the point
// the chunk began at. The behaviour suites rerun their documents in all
// three, as expat reruns its suite per chunk size.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/host_model.h"
#include "tests/support/read_helpers.h"

namespace wmt {

enum class ReadingMode { kStraight, kRestoringEveryStop, kFreshInstancePerChunk };

inline const char* readingModeName(ReadingMode mode) {
  switch (mode) {
    case ReadingMode::kStraight: return "straight through";
    case ReadingMode::kRestoringEveryStop: return "stopping at every break and restoring the point";
    case ReadingMode::kFreshInstancePerChunk: return "a fresh instance per chunk";
  }
  return "?";
}

// The chunks a host reads in `mode`, in document order (one chunk when
// straight). Empty when the document does not open.
inline std::vector<Calls> readInMode(const Bytes& doc, ReadingMode mode) {
  constexpr int kMaxChunks = 100000;
  std::vector<Calls> chunks;
  TestHost host(doc);
  if (host.open() != 0) return chunks;
  if (mode == ReadingMode::kStraight) {
    chunks.push_back(host.read());
    return chunks;
  }
  host.rec.onBreak = Recorder::stopAlways();
  for (int i = 0; i < kMaxChunks; ++i) {
    const RestartPoint point = host.takePoint();
    if (mode == ReadingMode::kRestoringEveryStop) {
      if (host.restore(point) != 0) ADD_FAILURE() << "restoring the point of chunk " << i << " failed";
      chunks.push_back(host.read());
      if (host.atEnd()) break;
      continue;
    }
    // A fresh instance reads this chunk from its point; the first host
    // reads on, so that the next point is the one after this chunk.
    TestHost fresh(doc);
    fresh.rec.onBreak = Recorder::stopAlways();
    if (fresh.restore(point) != 0) ADD_FAILURE() << "restoring the point of chunk " << i << " failed";
    chunks.push_back(fresh.read());
    host.read();
    if (host.atEnd()) break;
  }
  return chunks;
}

inline Calls joinedChunks(const std::vector<Calls>& chunks) {
  Calls all;
  for (const Calls& c : chunks) all.insert(all.end(), c.begin(), c.end());
  return all;
}

// The host's document (the model's lines) is the same in every mode.
inline void expectSameInEveryReadingMode(const Bytes& doc) {
  const Lines straight = HostModel::of(joinedChunks(readInMode(doc, ReadingMode::kStraight)));
  for (ReadingMode mode : {ReadingMode::kRestoringEveryStop, ReadingMode::kFreshInstancePerChunk}) {
    const Lines lines = HostModel::of(joinedChunks(readInMode(doc, mode)));
    EXPECT_EQ(lines, straight) << readingModeName(mode);
  }
}

}  // namespace wmt
