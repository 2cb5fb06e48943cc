// A host whose file operations fail: for every document of the seed set, the
// k-th host read, seek or tell fails, for every k up to the number of such
// calls the document takes; reads are also cut short. Every run ends, every
// output call stays within its documented arguments, and the results are
// the documented ones: a failed read is the end of the data, a failed tell
// or seek is recovered by the next refill, and short reads change nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "testkit/hostile_documents.h"
#include "testkit/output_checks.h"
#include "testkit/test_host.h"

using namespace wmt;

namespace {

enum class Chunking { kStraightThrough, kStopEverywhereAndRestore };

struct Outcome {
  int32_t openResult = 0;
  Calls calls;
  bool ended = false;
  std::vector<int32_t> readResults;
  std::vector<int16_t> seekResults;  // VwStreamSeek, when restoring
  uint32_t reads = 0, seeks = 0, tells = 0;
};

constexpr int kMaxReads = 2000;

// The whole calling sequence over `doc`, with `arrange` making the host
// unpleasant before VwStreamOpen.
Outcome runDocument(const Bytes& doc, Chunking chunking, const std::function<void(MemoryFile&)>& arrange) {
  TestHost host(doc);
  arrange(host.file);
  Outcome run;
  run.openResult = host.open();
  if (run.openResult == 0) {
    host.rec.onBreak =
        chunking == Chunking::kStraightThrough ? Recorder::stopAtEnd() : Recorder::stopAlways();
    VwStreamSection(host.cf, host.proc);
    for (int i = 0; i < kMaxReads && !run.ended; ++i) {
      const size_t before = host.rec.calls.size();
      run.readResults.push_back(VwStreamRead(host.cf, host.proc));
      run.ended = host.rec.calls.size() > before && host.rec.calls.back() == SoBreak(2, 0);
      if (chunking == Chunking::kStopEverywhereAndRestore) {
        // Take a point at every stop and go back to it: reading goes on
        // exactly as it would have.
        const RestartPoint point = host.takePoint();
        run.seekResults.push_back(host.restore(point));
      }
    }
  }
  run.calls = host.rec.calls;
  run.reads = host.file.reads;
  run.seeks = host.file.seeks;
  run.tells = host.file.tells;
  return run;
}

// What every run must give, whatever failed.
void expectSound(const Outcome& run, const std::string& what) {
  EXPECT_TRUE(run.openResult == 0 || run.openResult == -1) << what;
  EXPECT_EQ(hostile::firstBadCall(run.calls), "") << what;
  for (int32_t r : run.readResults) {
    EXPECT_EQ(r, 0) << what;
  }
  for (int16_t r : run.seekResults) EXPECT_TRUE(r == 0 || r == -1) << what;
  if (run.openResult == 0) {
    EXPECT_TRUE(run.ended) << what << ": reading did not reach the end of the data";
  } else {
    EXPECT_TRUE(run.calls.empty()) << what << ": a failed open made output calls";
  }
}

struct FaultCase {
  const char* kind;
  uint32_t Outcome::*count;
  std::function<void(MemoryFile&, uint32_t k)> inject;
  bool sameOutput;  // a failure of this kind is recovered without trace
};

const std::vector<FaultCase>& faultCases() {
  static const std::vector<FaultCase> cases = {
      {"read fails once", &Outcome::reads, [](MemoryFile& f, uint32_t k) { f.failReadAt = k; }, false},
      {"read fails from then on", &Outcome::reads,
       [](MemoryFile& f, uint32_t k) {
         f.failReadAt = k;
         f.failReadsFrom = true;
       },
       false},
      {"read fails storing no count", &Outcome::reads,
       [](MemoryFile& f, uint32_t k) {
         f.failReadAt = k;
         f.failLeavesCount = true;
       },
       false},
      {"seek fails once", &Outcome::seeks, [](MemoryFile& f, uint32_t k) { f.failSeekAt = k; }, true},
      {"tell fails once", &Outcome::tells, [](MemoryFile& f, uint32_t k) { f.failTellAt = k; }, true},
  };
  return cases;
}

class FaultSweep : public ::testing::TestWithParam<Chunking> {};

TEST_P(FaultSweep, EveryKthHostCallFailing) {
  for (const hostile::NamedDocument& doc : hostile::seedDocuments()) {
    const Outcome clean = runDocument(doc.bytes, GetParam(), [](MemoryFile&) {});
    expectSound(clean, doc.name + " without faults");
    for (const FaultCase& fault : faultCases()) {
      const uint32_t calls = clean.*fault.count;
      for (uint32_t k = 1; k <= calls + 1; ++k) {
        const std::string what = doc.name + ": " + fault.kind + " at call " + std::to_string(k);
        const Outcome run = runDocument(doc.bytes, GetParam(), [&](MemoryFile& f) { fault.inject(f, k); });
        expectSound(run, what);
        if (fault.sameOutput) {
          EXPECT_EQ(run.calls, clean.calls) << what;
        }
        if (k == calls + 1) {
          EXPECT_EQ(run.calls, clean.calls) << what << " (no call failed)";
        }
      }
    }
  }
}

TEST_P(FaultSweep, FirstReadFailingMeansAnEmptyFile) {
  for (const hostile::NamedDocument& doc : hostile::seedDocuments()) {
    const Outcome run = runDocument(doc.bytes, GetParam(), [](MemoryFile& f) {
      f.failReadAt = 1;
      f.failReadsFrom = true;
    });
    EXPECT_EQ(run.openResult, -1) << doc.name;
    EXPECT_EQ(run.reads, 1u) << doc.name << ": the scan asks again after the end of the data";
  }
}

TEST_P(FaultSweep, ShortReadsChangeNothing) {
  for (const hostile::NamedDocument& doc : hostile::seedDocuments()) {
    const Outcome clean = runDocument(doc.bytes, GetParam(), [](MemoryFile&) {});
    for (uint32_t limit : {1u, 2u, 3u, 5u, 100u, 1000u, 2047u}) {
      const std::string what = doc.name + ": reads of at most " + std::to_string(limit);
      const Outcome run = runDocument(doc.bytes, GetParam(), [&](MemoryFile& f) { f.readLimit = limit; });
      expectSound(run, what);
      EXPECT_EQ(run.calls, clean.calls) << what;
    }
  }
}

// The long document of the set holds several buffers, so reads fail after
// some of it has been delivered: what was read is reported, and the rest is
// the end of the data.
TEST_P(FaultSweep, ReadFailingLaterEndsTheDataThere) {
  hostile::NamedDocument doc;
  for (auto& d : hostile::seedDocuments()) {
    if (d.name == "long") doc = d;
  }
  ASSERT_GT(doc.bytes.size(), 2u * 2048u);
  const Outcome clean = runDocument(doc.bytes, GetParam(), [](MemoryFile&) {});
  for (uint32_t k = 2; k <= clean.reads; ++k) {
    const Outcome run = runDocument(doc.bytes, GetParam(), [&](MemoryFile& f) {
      f.failReadAt = k;
      f.failReadsFrom = true;
    });
    const std::string what = "reads fail from read " + std::to_string(k);
    expectSound(run, what);
    EXPECT_EQ(run.openResult, 0) << what;
    EXPECT_LE(run.calls.size(), clean.calls.size() + 20) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(Chunkings, FaultSweep,
                         ::testing::Values(Chunking::kStraightThrough, Chunking::kStopEverywhereAndRestore),
                         [](const ::testing::TestParamInfo<Chunking>& param) {
                           return param.param == Chunking::kStraightThrough ? "StraightThrough"
                                                                            : "StopEverywhereAndRestore";
                         });

}  // namespace
