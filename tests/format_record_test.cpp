// The format record: each sub-record kind as the host sees it, the tab list
// position it records, and its re-reading at the start of a read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/read_helpers.h"
#include "tests/support/reading_modes.h"

using namespace wmt;

namespace {

Calls stops(std::initializer_list<uint32_t> positions) {
  Calls out{SoTabsBegin()};
  for (uint32_t p : positions) out.push_back(stopLine(1, 0, p));
  out.push_back(SoTabsEnd());
  return out;
}

Calls stopsAtZero(size_t count) {
  Calls out{SoTabsBegin()};
  for (size_t i = 0; i < count; ++i) out.push_back(stopLine(1, 0, 0));
  out.push_back(SoTabsEnd());
  return out;
}

struct FormatCase {
  const char* name;
  Format format;
  Calls reported;
};

std::vector<uint16_t> columns(uint16_t from, uint16_t to) {
  std::vector<uint16_t> c;
  for (uint16_t i = from; i <= to; ++i) c.push_back(i);
  return c;
}

Calls hundredStops() {
  Calls out{SoTabsBegin()};
  for (uint32_t i = 1; i <= 100; ++i) out.push_back(stopLine(1, 0, i * 144));
  out.push_back(SoTabsEnd());
  return out;
}

const FormatCase kFormatCases[] = {
    {"Tabs", Format().tabs({5, 10}), stops({720, 1440})},
    // Before any list tabPos holds 100 zeros and no end marker.
    {"EmptyListBeforeAnyList", Format().tabCount(0, {}), stopsAtZero(100)},
    {"EmptyListKeepsTheStops", Format().tabs({5}).tabCount(0, {}), concat({stops({720}), stops({720})})},
    {"ShorterListEndsEarlier", Format().tabs({5, 10, 15}).tabs({7}),
     concat({stops({720, 1440, 2160}), stops({1008})})},
    {"ListLongerThanTheTable", Format().tabs(columns(1, 120)).margins({2, 3}),
     concat({hundredStops(), {SoMargins(144, 288)}})},
    {"Margins", Format().margins({5, 60}), {SoMargins(576, 8496)}},
    {"MarginsThirdValueIgnored", Format().margins({5, 60, 70}), {SoMargins(576, 8496)}},
    {"MarginsNoValue", Format().margins({}), {SoMargins(0, 9216)}},
    {"MarginsLeftOnly", Format().margins({5}), {SoMargins(576, 9216)}},
    {"MarginZero", Format().margins({0, 1}), {SoMargins(-144, 0)}},
    {"MarginLarge", Format().margins({65535, 2}), {SoMargins(9436896, 144)}},
    {"LineSpacingInLines", Format().lineSpacing(2), {SoSpacing(3, 480, 0, 0)}},
    {"LineSpacingZero", Format().lineSpacing(0), {SoSpacing(3, 0, 0, 0)}},
    {"LineSpacingLarge", Format().lineSpacing(255), {SoSpacing(3, 61200, 0, 0)}},
    {"SpacingInHalfLines", Format().halfLineSpacing(3), {SoSpacing(3, 360, 0, 0)}},
    {"SpacingUnusedBytesIgnored",
     Format().raw({3, 9, 9, 1}).raw({8, 7, 7, 5}),
     {SoSpacing(3, 240, 0, 0), SoSpacing(3, 600, 0, 0)}},
    {"AlignCharsReportNothing", Format().alignChars({'.', ',', '.'}), {}},
    {"Code4PassedOver", Format().skipped(4, {0x0201, 0x0D0D}).margins({2}), {SoMargins(144, 9216)}},
    {"Code6PassedOver", Format().skipped(6, {0x0102}).margins({2}), {SoMargins(144, 9216)}},
    {"Code0PassedOver", Format().skipped(0, {0x0302, 0x0100}).margins({2}), {SoMargins(144, 9216)}},
    {"Code11PassedOver", Format().skipped(11, {}).margins({2}), {SoMargins(144, 9216)}},
    {"Code255PassedOver",
     Format().skipped(255, {0x0101, 0x0101, 0x0101}).margins({2}),
     {SoMargins(144, 9216)}},
    {"LinesPerPagePassedOver", Format().raw({5, 1, 2, 3}).margins({2}), {SoMargins(144, 9216)}},
    {"Code9PassedOver", Format().raw({9, 1, 1, 1, 1, 1}).margins({2}), {SoMargins(144, 9216)}},
    {"HeaderPassedOver", Format().raw({10, 1, 1, 1, 1, 0, 3, 2, 2, 2}).margins({2}), {SoMargins(144, 9216)}},
    {"HeaderText", Format().header("a header").margins({2}), {SoMargins(144, 9216)}},
    // A length of 32768 or more is negative: only the six bytes are taken,
    // and the following 02 01 00 02 is read as a margins sub-record.
    {"HeaderNegativeLength", Format().raw({10, 0, 0, 0, 0, 0x80, 0x00}).margins({2}), {SoMargins(144, 9216)}},
    // An empty list before a last sub-record of two bytes: the record's
    // trailer ends it, and "Z" is read as text.
    {"EmptyListThenTwoByteAlignChars", Format().tabs({5}).tabCount(0, {}).raw({7, 0}),
     concat({stops({720}), stops({720})})},
    {"EmptyListThenEmptyList", Format().tabs({5}).tabCount(0, {}).tabCount(0, {}),
     concat({stops({720}), stops({720}), stops({720})})},
    // A count of 3 with room for one value: the values are 00 05, the
    // trailer 00 00 and the next record's length field 00 05, as the
    // re-read takes them, and the next record is still read as text.
    {"OverstatedListEndsItsRecord", Format().raw({1, 3, 0, 5}), stops({720, 0, 720})},
    {"OverstatedListAsTheLastDataByte", Format().margins({2}).raw({1, 1}),
     concat({{SoMargins(144, 9216)}, stops({0})})},
    {"InTheOrderTheyStand", Format().halfLineSpacing(1).tabs({3}).margins({4, 5}).lineSpacing(1),
     concat({{SoSpacing(3, 120, 0, 0)}, stops({432}), {SoMargins(432, 576), SoSpacing(3, 240, 0, 0)}})},
};

class FormatSubRecords : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatSubRecords, ReportedAsTheyAreRead) {
  const FormatCase& c = GetParam();
  DocBuilder d;
  d.format(c.format);
  d.text("Z");
  EXPECT_EQ(readOnce(d.build()), afterOpening(concat({c.reported, {SoChar(90), SoBreak(2, 0)}})));
}

// After a list of stops (a decimal tab before any list reaches stops no
// prologue announces), each kind reads the same whichever way the host reads.
TEST_P(FormatSubRecords, ReadTheSameInEveryMode) {
  DocBuilder d;
  d.format(Format().tabs({4, 8}));
  d.format(GetParam().format);
  d.text("Z").paragraphEnd().tab().text("Y").decimalTab().text("1.5").paragraphEnd().text("X");
  expectSameInEveryReadingMode(d.build());
}

INSTANTIATE_TEST_SUITE_P(Kinds, FormatSubRecords, ::testing::ValuesIn(kFormatCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The same sub-records with a nonzero length byte (other than 1 and 2) are
// read the same way: the record's end ends the format record.
TEST(FormatRecord, LengthByteOtherThanOneOrTwoIsNotUsed) {
  for (uint8_t lengthByte : Bytes{3, 4, 200, 255}) {
    DocBuilder d;
    d.format(Format().tabs({5}).margins({2, 3}), lengthByte).text("Z");
    EXPECT_EQ(readOnce(d.build()),
              afterOpening(concat({stops({720}), {SoMargins(144, 288), SoChar(90), SoBreak(2, 0)}})))
        << int{lengthByte};
  }
}

TEST(FormatRecord, LengthByteOneOrTwoDropsTheRestOfTheRecord) {
  for (uint8_t lengthByte : Bytes{1, 2}) {
    DocBuilder d;
    d.format(Format()).escapeWithLength(lengthByte, 2, {0, 0, 1, 1, 0, 5}).text("gone").record().text("Z");
    TestHost host(d.build());
    ASSERT_EQ(host.open(), 0);
    EXPECT_EQ(host.read(), afterOpening({SoChar(90), SoBreak(2, 0)})) << int{lengthByte};
    EXPECT_EQ(fieldAt<uint32_t>(stateOf(host.proc), block::kTabRecPos), 0u);
  }
}

TEST(FormatRecord, TabRecPosIsTheCountByteOfTheLastList) {
  DocBuilder d;
  d.format(Format().tabs({5, 10}));
  TestHost one(d.build());
  ASSERT_EQ(one.open(), 0);
  one.read();
  // Length field 2, ESC length type 3, two unused bytes 2, then the code.
  EXPECT_EQ(fieldAt<uint32_t>(stateOf(one.proc), block::kTabRecPos), 8u);

  DocBuilder two;
  two.text("abc").record().format(Format().tabs({5, 10}).margins({2}).tabs({7}));
  TestHost host(two.build());
  ASSERT_EQ(host.open(), 0);
  host.read();
  EXPECT_EQ(fieldAt<uint32_t>(stateOf(host.proc), block::kTabRecPos), 7u + 8 + 5 + 4 + 1);
}

// A list of count 0 keeps tabRecPos: the stops in force are those of the
// list it already points at.
TEST(FormatRecord, EmptyListKeepsTabRecPos) {
  for (bool listBefore : {false, true}) {
    DocBuilder d;
    if (listBefore) d.format(Format().tabs({5}));
    d.format(Format().tabCount(0, {}));
    TestHost host(d.build());
    ASSERT_EQ(host.open(), 0);
    host.read();
    EXPECT_EQ(fieldAt<uint32_t>(stateOf(host.proc), block::kTabRecPos), listBefore ? 8u : 0u);
  }
}

TEST(FormatRecord, AlignCharsGoIntoTheStateBlock) {
  DocBuilder d;
  d.format(Format().tabs({5}).alignChars({'.', '.', '.', '.', '.', '.'}));
  d.format(Format().alignChars({':', ','}).tabs({5}));
  TestHost host(d.build());
  ASSERT_EQ(host.open(), 0);
  host.read();
  const RestartPoint s = stateOf(host.proc);
  EXPECT_EQ(s[block::kTabAlignChar + 0], ':');
  EXPECT_EQ(s[block::kTabAlignChar + 1], ',');
  // Entries beyond the shorter list keep their values.
  EXPECT_EQ(s[block::kTabAlignChar + 2], '.');
  EXPECT_EQ(s[block::kTabAlignChar + 5], '.');
  EXPECT_EQ(s[block::kTabAlignChar + 6], 0);
}

TEST(FormatRecord, MoreThanAHundredAlignCharsStoreAHundred) {
  std::vector<uint8_t> chars(110, '.');
  chars[99] = ',';
  chars[100] = ':';
  DocBuilder d;
  d.format(Format().alignChars(chars).margins({2}));
  TestHost host(d.build());
  ASSERT_EQ(host.open(), 0);
  EXPECT_EQ(host.read(), afterOpening({SoMargins(144, 9216), SoBreak(2, 0)}));
  const RestartPoint s = stateOf(host.proc);
  EXPECT_EQ(s[block::kTabAlignChar + 99], ',');
  EXPECT_EQ(s[block::kDecimalTabBits], 0) << "the 101st character lands nowhere";
}

TEST(FormatRecord, SettingsStayInTheStateBlock) {
  DocBuilder d;
  d.format(Format().margins({5, 60}).halfLineSpacing(5));
  TestHost host(d.build());
  ASSERT_EQ(host.open(), 0);
  host.read();
  const RestartPoint s = stateOf(host.proc);
  EXPECT_EQ(fieldAt<uint32_t>(s, block::kLeftMargin), 576u);
  EXPECT_EQ(fieldAt<uint32_t>(s, block::kRightMargin), 8496u);
  EXPECT_EQ(fieldAt<uint16_t>(s, block::kLineSpacing), 5);
}

// A stop after the format record: the next read announces the settings
// again and reads the tab list again from where it lies.
TEST(FormatRecord, NextReadAnnouncesTheSettingsAndTheListAgain) {
  DocBuilder d;
  d.format(Format().tabs({5, 10}).margins({5, 60}).lineSpacing(2));
  d.text("A").paragraphEnd().text("B");
  TestHost host(d.build());
  ASSERT_EQ(host.open(), 0);
  host.rec.onBreak = Recorder::stopAlways();
  EXPECT_EQ(
      host.read(),
      afterOpening(concat(
          {stops({720, 1440}), {SoMargins(576, 8496), SoSpacing(3, 480, 0, 0), SoChar(65), SoBreak(1, 0)}})));
  const uint32_t at = VwCharTell(host.cf);
  EXPECT_EQ(host.read(), concat({{SoSpacing(3, 480, 0, 0), SoIndents(0, 0, 0), SoMargins(576, 8496)},
                                 stops({720, 1440}),
                                 {SoChar(66), SoBreak(2, 0)}}));
  EXPECT_GT(VwCharTell(host.cf), at);
}

TEST(FormatRecord, ReReadOfALongListAnnouncesAHundred) {
  DocBuilder d;
  d.format(Format().tabs(columns(1, 120)));
  d.text("A").paragraphEnd().text("B");
  TestHost host(d.build());
  ASSERT_EQ(host.open(), 0);
  host.rec.onBreak = Recorder::stopAlways();
  host.read();
  EXPECT_EQ(host.read(), concat({{SoSpacing(3, 240, 0, 0), SoIndents(0, 0, 0), SoMargins(0, 9216)},
                                 hundredStops(),
                                 {SoChar(66), SoBreak(2, 0)}}));
}

// An empty or overstated list at the end of a format record: a host that
// stops at every break sees the stops and text that one reading on sees,
// and the re-read announces the list the format record announced.
TEST(FormatRecord, ListsAtTheRecordsEndReadTheSameWhereverTheHostStops) {
  const Format formats[] = {
      Format().tabs({5, 10}).raw({1, 0, 1, 0}),   Format().tabs({5, 10}).raw({1, 0, 7, 0}),
      Format().tabs({5, 10}).raw({1, 3, 0, 5}),   Format().tabs({5, 10}).raw({1, 2, 0, 5}),
      Format().tabs({5, 10}).raw({1, 200, 0, 5}),
  };
  for (const Format& format : formats) {
    DocBuilder d;
    d.format(format);
    d.text("AB").paragraphEnd().text("C");
    const Bytes doc = d.build();
    const Calls once = readOnce(doc);
    TestHost host(doc);
    ASSERT_EQ(host.open(), 0);
    host.rec.onBreak = Recorder::stopAlways();
    const Calls first = host.read();
    const Calls second = host.read();
    ASSERT_GE(first.size(), 4u);
    ASSERT_GE(second.size(), 5u);
    EXPECT_EQ(Calls(once.begin(), once.begin() + static_cast<long>(first.size())), first);
    EXPECT_EQ(Calls(first.end() - 3, first.end()), (Calls{SoChar('A'), SoChar('B'), SoBreak(1, 0)}));
    // The re-read announces the list the format record announced last.
    const auto lastBegin = std::find(first.rbegin(), first.rend(), SoTabsBegin()).base() - 1;
    EXPECT_EQ(Calls(second.begin() + 3, second.end() - 2), Calls(lastBegin, first.end() - 3));
    EXPECT_EQ(Calls(second.end() - 2, second.end()), (Calls{SoChar('C'), SoBreak(2, 0)}));
  }
}

TEST(FormatRecord, FormatRecordInTheTextRecordsItsPosition) {
  DocBuilder d;
  d.format(Format());
  d.text("abc").paragraphEnd();
  const size_t third = d.openRecordOffset();
  d.format(Format().margins({2}));
  d.format(Format().margins({3}), 3);  // a nonzero length byte records nothing
  d.text("Z");
  TestHost host(d.build());
  ASSERT_EQ(host.open(), 0);
  EXPECT_EQ(fieldAt<uint32_t>(stateOf(host.proc), block::kFmtRecPos), 0u);
  EXPECT_EQ(host.read(),
            afterOpening({SoChar(97), SoChar(98), SoChar(99), SoBreak(1, 0), SoMargins(144, 9216),
                          SoMargins(288, 9216), SoChar(90), SoBreak(2, 0)}));
  EXPECT_EQ(fieldAt<uint32_t>(stateOf(host.proc), block::kFmtRecPos), third);
}

// The data ends inside the format record: the missing bytes read as -1,
// values are computed from them, and the record still ends.
TEST(FormatRecord, EndOfTheDataInsideTheMargins) {
  DocBuilder d;
  d.format(Format().tabs({5, 10}).margins({5, 60}));
  Bytes doc = d.build();
  doc.resize(doc.size() - 4);  // the trailer and the second margin
  const auto right = static_cast<int32_t>((256 * -1 + -1 - 1) * 144);
  EXPECT_EQ(readOnce(doc),
            afterOpening(concat({stops({720, 1440}), {SoMargins(576, right), SoBreak(2, 0)}})));
}

TEST(FormatRecord, EndOfTheDataInsideTheTabList) {
  DocBuilder d;
  d.format(Format().tabs({5, 10}).margins({5, 60}));
  Bytes doc = d.build();
  doc.resize(2 + 5 + 4);  // up to the first tab value
  EXPECT_EQ(
      readOnce(doc),
      afterOpening(concat({stops({720, static_cast<uint32_t>(256 * -1 + -1) * 144u}), {SoBreak(2, 0)}})));
}

TEST(FormatRecord, EndOfTheDataInsideTheHeaderLength) {
  DocBuilder d;
  d.format(Format().header("abc"));
  Bytes doc = d.build();
  doc.resize(2 + 5 + 5 + 1);
  EXPECT_EQ(readOnce(doc), afterOpening({SoBreak(2, 0)}));
}

}  // namespace
