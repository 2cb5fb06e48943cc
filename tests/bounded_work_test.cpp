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

#include "testkit/test_host.h"
#include "testkit/work_meter.h"

using namespace wmt;

namespace {

using hostile::HostReads;
using hostile::Work;
using hostile::WorstCase;

constexpr size_t kN = 64 * 1024;
constexpr double kMaxGrowth = 2.2;
constexpr double kMaxHostBytesPerDocumentByte = 2.0;
// A read's refills make two host calls each (where the file stands, then the
// read). Beyond them: a look-ahead at a line's first decimal tab that meets
// the end of the data asks the host again, since the file may have grown
// (a seek, a tell and a read); the lines that start within a look-ahead's
// reach of the end, 2048 bytes, are at most 512 (a decimal tab and a line
// break of three bytes each).
constexpr int64_t kMostHostCallsBeyondTwoPerBlock = 3 * 512 + 64;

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

// No read asks the host more than twice per block it is delivered, but for
// a few calls: passing over bytes past the end of the data asks nothing.
TEST_P(BoundedWork, AReadMakesAtMostTwoHostCallsPerBlockDeliveredAndAFew) {
  const Work work = measure(worst().build(kN));
  EXPECT_LE(work.mostCallsBeyondTwoPerBlock, kMostHostCallsBeyondTwoPerBlock);
  RecordProperty("most_calls_beyond_two_per_block", std::to_string(work.mostCallsBeyondTwoPerBlock));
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

// Parameters, sub-records and a header that reach past the end of the data:
// once the data has ended, passing over the rest asks the host nothing.
TEST(BoundedWork, PassingOverBytesPastTheEndAsksTheHostNoMore) {
  const auto withFormat = [](const Format& f) {
    DocBuilder d;
    d.text("A").format(f);
    return d.build();
  };
  const auto withEscape = [](uint8_t type, const Bytes& params) {
    DocBuilder d;
    d.format(Format()).text("A").escapeWithLength(255, type, params);
    return d.build();
  };
  const struct {
    const char* name;
    Bytes doc;
  } cases[] = {
      {"header of 32767 bytes",
       {0x00, 0x10, 0x1b, 0x00, 0x02, 0x00, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x7f, 0xff, 0x00, 0x00}},
      {"sub-record code 4 of 255 pairs", withFormat(Format().raw({4, 255}))},
      {"sub-record code 9", withFormat(Format().raw({9}))},
      {"margins of 255 values", withFormat(Format().raw({2, 255}))},
      {"align characters of 255", withFormat(Format().raw({7, 255}))},
      {"tab list of 255 stops", withFormat(Format().raw({1, 255}))},
      {"format record of 1531 bytes, cut",
       [&] {
         Bytes doc = withFormat(Format().skipped(4, std::vector<uint16_t>(250, 0)).raw({3, 0, 0}));
         doc.resize(doc.size() - 400);
         return doc;
       }()},
      {"escape type 1 of length 255", withEscape(1, {})},
      {"escape type 8 of length 255", withEscape(8, {3})},
      {"escape type 10 of length 255", withEscape(10, {0, 1})},
  };
  for (const auto& c : cases) {
    TestHost host(c.doc);
    ASSERT_EQ(host.open(), 0) << c.name;
    host.file.resetCounts();
    host.read();
    EXPECT_TRUE(host.atEnd()) << c.name;
    EXPECT_LE(host.file.hostCalls(), 2 * host.file.blocksDelivered + 12) << c.name;
  }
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
