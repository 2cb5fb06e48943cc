// The work of reading grows linearly with the document, whatever it holds:
// for each crafted worst case, the bytes taken from the host and the host
// calls made for the document at size 2N are at most 2.2 times those at N.
// (bench/bounded_work_bench.cpp prints the bytes taken per document byte.)
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "testkit/work_meter.h"

using namespace wmt;

namespace {

using hostile::Work;

Work measure(const Bytes& doc, bool stopAtEveryBreak) { return hostile::measureWork(doc, stopAtEveryBreak); }

}  // namespace

namespace hostile {
// Printed by name: gtest would otherwise print the struct's bytes, padding
// included.
void PrintTo(const WorstCase& worst, std::ostream* out) { *out << worst.name; }
}  // namespace hostile

namespace {

constexpr size_t kN = 64 * 1024;
constexpr double kMaxGrowth = 2.2;

class BoundedWork : public ::testing::TestWithParam<hostile::WorstCase> {};

TEST_P(BoundedWork, DoublingTheDocumentAtMostDoublesTheWork) {
  const hostile::WorstCase& worst = GetParam();
  const Bytes small = worst.build(kN);
  const Bytes large = worst.build(2 * kN);
  ASSERT_GE(small.size(), kN);
  ASSERT_GE(large.size(), 2 * kN);
  const Work atN = measure(small, worst.stopAtEveryBreak);
  const Work at2N = measure(large, worst.stopAtEveryBreak);
  for (const Work* w : {&atN, &at2N}) {
    EXPECT_TRUE(w->ended) << "reading did not reach the end of the data";
    EXPECT_EQ(w->firstBad, "");
    EXPECT_GT(w->bytesTaken, 0u);
  }
  EXPECT_LE(static_cast<double>(at2N.bytesTaken), kMaxGrowth * static_cast<double>(atN.bytesTaken))
      << "bytes taken: " << atN.bytesTaken << " at N, " << at2N.bytesTaken << " at 2N";
  EXPECT_LE(static_cast<double>(at2N.hostCalls), kMaxGrowth * static_cast<double>(atN.hostCalls))
      << "host calls: " << atN.hostCalls << " at N, " << at2N.hostCalls << " at 2N";
  RecordProperty("bytes_taken_per_document_byte",
                 std::to_string(static_cast<double>(at2N.bytesTaken) / static_cast<double>(large.size())));
}

// The cases must be worst cases, not documents the filter glides over:
// each makes the filter take every byte at least once.
TEST_P(BoundedWork, EveryByteIsTaken) {
  const hostile::WorstCase& worst = GetParam();
  const Bytes doc = worst.build(kN);
  const Work work = measure(doc, worst.stopAtEveryBreak);
  EXPECT_GE(work.bytesTaken, doc.size());
}

INSTANTIATE_TEST_SUITE_P(WorstCases, BoundedWork, ::testing::ValuesIn(hostile::worstCases()),
                         [](const ::testing::TestParamInfo<hostile::WorstCase>& param) {
                           std::string name;
                           bool upper = true;
                           for (const char* c = param.param.name; *c != '\0'; ++c) {
                             if (*c == '_') {
                               upper = true;
                               continue;
                             }
                             name += upper ? static_cast<char>(std::toupper(*c)) : *c;
                             upper = false;
                           }
                           return name;
                         });

}  // namespace
