// Opening a document: the file information record, the opening state, and
// identification by the first escape of type 2.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "filter/instance.h"
#include "tests/support/read_helpers.h"

using namespace wmt;

namespace {

// One document and what opening it must give. The bytes come from a function, so they are built
// when the test runs and not while the table is initialised.
struct OpenCase {
  const char* name;
  std::function<Bytes()> doc;
  int32_t result;
  // The file position just after the type byte, less 5 (two length bytes, ESC, length, type). That
  // is the record's start only when the escape opens the record; it stays 0 when no escape of type
  // 2 is found.
  uint32_t fmtRecPos;
};

Bytes fromBuilder(const std::function<void(DocBuilder&)>& build) {
  DocBuilder d;
  build(d);
  return d.build();
}

const OpenCase kOpenCases[] = {
    {"Empty", [] { return Bytes{}; }, -1, 0},
    {"FormatFirst", [] { return Bytes{0x00, 0x10, 0x1B, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }, 0,
     0},
    {"FormatOpensTheThirdRecord",
     [] {
       // A record takes its data plus 4 bytes, so these two take 7 and 10. The third starts at 17,
       // its type byte ends at 22, and 22 - 5 = 17.
       return fromBuilder([](DocBuilder& d) {
         d.text("one").record().text("second").record();
         d.escape(2, {0, 0});
       });
     },
     0, 7 + 10},
    {"FormatInsideARecord", [] { return fromBuilder([](DocBuilder& d) {
                                   // The ESC stands at offset 4, after the length field and "ab".
                                   // The position after the type byte is 7, which gives 2 although
                                   // the record starts at 0.
                                   d.text("ab").escape(2, {0, 0});
                                 }); },
     0, 2},
    {"TextOnly", [] { return fromBuilder([](DocBuilder& d) { d.text("no format here").paragraphEnd(); }); },
     -1, 0},
    // The position is taken after the type byte: when that byte ends its
    // record, after the trailer too.
    {"TypeByteEndsItsRecord",
     [] { return Bytes{0x00, 0x07, 0x1B, 0x00, 0x02, 0, 0, 0x00, 0x05, 0x41, 0, 0}; }, 0, 2},
    // The parameters 1B 03 02 of the first escape are passed over.
    {"TypeTwoAmongParameters",
     [] { return fromBuilder([](DocBuilder& d) {
            // Read as tokens, these parameters would look like an escape of type 2 and the open
            // would wrongly succeed.
            d.escape(7, {0x1B, 0x03, 0x02}).text("x");
          }); }, -1, 0},
    {"TypeTwoAfterAnEscapeWithParameters",
     [] { return fromBuilder([](DocBuilder& d) {
            // The first escape fills offsets 2 to 7, so the second one's type byte ends at 11, and
            // 11 - 5 = 6.
            d.escape(7, {0x1B, 0x03, 0x02}).escape(2, {0, 0});
          }); }, 0,
     6},
    // With length 0 or 1 no parameter is passed over: the escape after the
    // type byte is read as a token.
    {"LengthZeroSkipsNothing",
     [] {
       // The inner ESC is at offset 5 and its type byte ends at 8, which gives 3.
       return fromBuilder([](DocBuilder& d) { d.escapeWithLength(0, 5, {0x1B, 0x00, 0x02}).text("z"); });
     },
     0, 3},
    {"LengthOneSkipsNothing",
     [] {
       return fromBuilder([](DocBuilder& d) { d.escapeWithLength(1, 5, {0x1B, 0x04, 0x02}).text("z"); });
     },
     0, 3},
    {"TypeTwoAfterTheEndOfAnEscapeRecord",
     [] { return fromBuilder([](DocBuilder& d) {
            // Type 17 is the last data byte of a 7-byte record, so its trailer goes with it and
            // the next token starts at the new length field.
            d.escape(17, {}).record().escape(2, {0, 0});
          }); }, 0, 7},
    // An ESC whose type is missing at the end of the data.
    {"EscapeCutAfterItsLength",
     [] {
       // Length 8 promises four data bytes but only three are there, so the type reads as -1 and
       // cannot match 2.
       return Bytes{0x00, 0x08, 0x41, 0x1B, 0x02};
     },
     -1, 0},
    {"EscapeCutAfterTheType", [] { return Bytes{0x00, 0x09, 0x41, 0x1B, 0x00, 0x02}; }, 0, 1},
    // The type byte is the last data byte and the trailer is missing: it reads as -1.
    {"TypeByteWithItsTrailerCut", [] { return Bytes{0x00, 0x08, 0x41, 0x1B, 0x00, 0x02}; }, -1, 0},
};

class StreamOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(StreamOpen, ResultPositionAndFormatRecord) {
  const OpenCase& c = GetParam();
  const Bytes doc = c.doc();
  TestHost host(doc);
  EXPECT_EQ(host.open(), c.result);
  const RestartPoint state = stateOf(host.proc);
  // Checked after a failed open too, where the field must be 0.
  EXPECT_EQ(fieldAt<uint32_t>(state, block::kFmtRecPos), c.fmtRecPos);
  if (c.result == 0) {
    EXPECT_EQ(VwCharTell(host.cf), 0u) << "rewound";
  } else {
    // Not an exact match, because asking for a missing trailer can move the position past the last
    // byte.
    EXPECT_GE(VwCharTell(host.cf), doc.size()) << "read to the end, not rewound";
  }
  // The file information is filled in whether or not the document is identified.
  EXPECT_EQ(host.info.fileType, 120);
  EXPECT_EQ(host.info.fileClass, 1);
  EXPECT_STREQ(host.info.typeName, "WORDMARC");
  EXPECT_TRUE(host.rec.calls.empty()) << "the open makes no output call";
}

// The case names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Documents, StreamOpen, ::testing::ValuesIn(kOpenCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The opening state, whatever the instance held before, after either result.
TEST(StreamOpenState, EveryFieldGetsItsOpeningValue) {
  for (bool wordMarc : {true, false}) {
    DocBuilder d;
    if (wordMarc) d.format(Format().tabs({5}));
    d.text("text").paragraphEnd();
    TestHost host(d.build());
    // Filling the block with a nonzero pattern first means that a zero found later was written by
    // the open.
    RestartPoint junk;
    junk.fill(0xAB);
    VwSetData(junk.data(), host.proc);
    for (uint32_t& p : host.proc->tabPos) p = 0x12345678;
    // Set after VwSetData, which would otherwise replace it with the pattern. The open must leave
    // this one field as it is.
    host.proc->save.streamPos = 0x01020304;

    EXPECT_EQ(host.open(), wordMarc ? 0 : -1);
    const RestartPoint s = stateOf(host.proc);
    SCOPED_TRACE(wordMarc ? "found" : "not found");
    EXPECT_EQ(fieldAt<uint32_t>(s, block::kStreamPos), 0x01020304u) << "not touched";
    EXPECT_EQ(fieldAt<uint32_t>(s, block::kTabRecPos), 0u);
    for (size_t off : {block::kAttr2On, block::kAttr4On, block::kAttr11On, block::kAttr10On, block::kAttr3On,
                       block::kReaderFlags, block::kReserved20})
      EXPECT_EQ(s[off], 0) << "offset " << off;
    EXPECT_EQ(fieldAt<int16_t>(s, block::kTabIndex), 0);
    EXPECT_EQ(fieldAt<uint16_t>(s, block::kSoftBreakArmed), 0);
    EXPECT_EQ(fieldAt<uint16_t>(s, block::kLineSpacing), 2);
    EXPECT_EQ(fieldAt<int16_t>(s, block::kRecRemain), 0);
    EXPECT_EQ(fieldAt<uint32_t>(s, block::kLeftMargin), 0u);
    EXPECT_EQ(fieldAt<uint32_t>(s, block::kRightMargin), 9216u);
    EXPECT_EQ(fieldAt<uint32_t>(s, block::kIndent), 0u);
    // The 100 bytes from offset 40 run right up to the decimal tab bits at 140.
    for (size_t i = 0; i < 100; ++i) EXPECT_EQ(s[block::kTabAlignChar + i], 0) << "align " << i;
    for (size_t i = 0; i < 13; ++i) EXPECT_EQ(s[block::kDecimalTabBits + i], 0) << "bits " << i;
    for (uint32_t p : host.proc->tabPos) EXPECT_EQ(p, 0u);
  }
}

// The record is 2 + 2 + 9 bytes, the name counted with its terminating zero. A larger raw buffer
// filled with 0xEE shows any write beyond that.
TEST(StreamOpenState, FileInfoWritesThirteenBytesOnly) {
  TestHost host({});
  unsigned char info[20];
  std::memset(info, 0xEE, sizeof info);
  EXPECT_EQ(VwStreamOpen(host.cf, 0, 0, reinterpret_cast<VwFileInfo*>(info), host.proc), -1);
  const uint16_t type = 120, cls = 1;
  EXPECT_EQ(std::memcmp(info, &type, 2), 0);
  EXPECT_EQ(std::memcmp(info + 2, &cls, 2), 0);
  EXPECT_EQ(std::memcmp(info + 4, "WORDMARC", 9), 0);
  for (size_t i = 13; i < sizeof info; ++i) EXPECT_EQ(info[i], 0xEE) << "byte " << i;
}

TEST(StreamOpenState, UnreadArgumentsMakeNoDifference) {
  DocBuilder d;
  d.text("ab").record().format(Format());
  TestHost host(d.build());
  // The other opens here pass 0 for the second argument. The format record follows one of 2 + 2 +
  // 2 bytes, hence position 6.
  EXPECT_EQ(VwStreamOpen(host.cf, -1, 0x7FFFFFFF, &host.info, host.proc), 0);
  EXPECT_EQ(fieldAt<uint32_t>(stateOf(host.proc), block::kFmtRecPos), 6u);
}

TEST(StreamOpenState, OpeningAgainSetsTheSameValues) {
  DocBuilder d;
  d.format(Format().tabs({5}).margins({3, 40}));
  d.attr4On().text("x").paragraphEnd();
  TestHost host(d.build());
  ASSERT_EQ(host.open(), 0);
  const RestartPoint first = stateOf(host.proc);
  host.readToEnd();
  // Makes sure the read really changed the state; otherwise the comparison after the second open
  // would prove nothing.
  ASSERT_NE(stateOf(host.proc), first);
  // The scan starts wherever the file stands: the host rewinds first.
  ASSERT_EQ(VwCharSeek(host.cf, 0, 0), 0);
  ASSERT_EQ(host.open(), 0);
  EXPECT_EQ(stateOf(host.proc), first);
  EXPECT_EQ(VwCharTell(host.cf), 0u);
}

// The scan passes over everything up to the format record, however long.
TEST(StreamOpenState, FormatRecordFarIntoTheFile) {
  DocBuilder d;
  // Each record also carries parameters that look like an escape of type 2, so a single failure to
  // pass over them would end the scan too early.
  for (int i = 0; i < 50; ++i) d.text(std::string(1000, 'x')).escape(7, {0x1B, 0x03, 0x02}).record();
  // Taken before the format is added, so it is the offset of the record that the format escape
  // opens.
  const size_t at = d.openRecordOffset();
  d.format(Format());
  TestHost host(d.build());
  EXPECT_EQ(host.open(), 0);
  EXPECT_EQ(fieldAt<uint32_t>(stateOf(host.proc), block::kFmtRecPos), at);
}

}  // namespace
