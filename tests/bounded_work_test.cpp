// The work of reading grows linearly with the document, whatever it holds
// and however the host hands out its bytes: for each crafted worst case and
// each host read size (whole blocks, 2047, 1024 and 512 bytes, random short
// reads), the bytes taken from the host and the host calls made for the
// document at size 2N are at most 2.2 times those at N, and the host is
// asked for at most two bytes per document byte.
// (bench/bounded_work_bench.cpp prints the figures, CPU time included.)
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <tuple>

#include "testkit/work_meter.h"

using namespace wmt;

namespace {

using hostile::HostReads;
using hostile::Work;
using hostile::WorstCase;

constexpr size_t kN = 64 * 1024;
constexpr double kMaxGrowth = 2.2;
constexpr double kMaxHostBytesPerDocumentByte = 2.0;

std::string camel(const char* snake) {
  std::string name;
  bool upper = true;
  for (const char* c = snake; *c != '\0'; ++c) {
    if (*c == '_') {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(*c)) : *c;
    upper = false;
  }
  return name;
}

class BoundedWork : public ::testing::TestWithParam<std::tuple<WorstCase, HostReads>> {
 protected:
  const WorstCase& worst() const { return std::get<0>(GetParam()); }
  Work measure(const Bytes& doc) const {
    return hostile::measureWork(doc, worst().stopAtEveryBreak, std::get<1>(GetParam()));
  }
};

TEST_P(BoundedWork, DoublingTheDocumentAtMostDoublesTheWork) {
  const Bytes small = worst().build(kN);
  const Bytes large = worst().build(2 * kN);
  ASSERT_GE(small.size(), kN);
  ASSERT_GE(large.size(), 2 * kN);
  const Work atN = measure(small);
  const Work at2N = measure(large);
  for (const Work* w : {&atN, &at2N}) {
    EXPECT_TRUE(w->ended) << "reading did not reach the end of the data";
    EXPECT_EQ(w->firstBad, "");
    EXPECT_GT(w->bytesTaken, 0u);
  }
  EXPECT_LE(static_cast<double>(at2N.bytesTaken), kMaxGrowth * static_cast<double>(atN.bytesTaken))
      << "bytes taken: " << atN.bytesTaken << " at N, " << at2N.bytesTaken << " at 2N";
  EXPECT_LE(static_cast<double>(at2N.hostCalls), kMaxGrowth * static_cast<double>(atN.hostCalls))
      << "host calls: " << atN.hostCalls << " at N, " << at2N.hostCalls << " at 2N";
}

// The cases must be worst cases, not documents the filter glides over:
// each makes the filter take every byte at least once; and none makes it
// take a byte more than twice, however short the host's reads.
TEST_P(BoundedWork, EveryByteIsTakenAtLeastOnceAndAtMostTwice) {
  const Bytes doc = worst().build(kN);
  const Work work = measure(doc);
  EXPECT_GE(work.bytesTaken, doc.size());
  EXPECT_LE(static_cast<double>(work.bytesTaken),
            kMaxHostBytesPerDocumentByte * static_cast<double>(doc.size()))
      << work.bytesTaken << " bytes taken for a document of " << doc.size();
  RecordProperty("bytes_taken_per_document_byte",
                 std::to_string(static_cast<double>(work.bytesTaken) / static_cast<double>(doc.size())));
}

INSTANTIATE_TEST_SUITE_P(WorstCases, BoundedWork,
                         ::testing::Combine(::testing::ValuesIn(hostile::worstCases()),
                                            ::testing::ValuesIn(hostile::hostReadShapes())),
                         [](const ::testing::TestParamInfo<std::tuple<WorstCase, HostReads>>& param) {
                           return camel(std::get<0>(param.param).name) + "_" +
                                  camel(std::get<1>(param.param).name);
                         });

}  // namespace

namespace hostile {
// Printed by name: gtest would otherwise print the structs' bytes, padding
// included.
void PrintTo(const WorstCase& worst, std::ostream* out) { *out << worst.name; }
void PrintTo(const HostReads& reads, std::ostream* out) { *out << reads.name; }
}  // namespace hostile
