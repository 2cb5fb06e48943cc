// The decimal tab: the look-ahead at the first byte 8 of a line, the stops it
// marks, and the tab-stop list it announces with their kinds.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/read_helpers.h"
#include "tests/support/reading_modes.h"

using namespace wmt;

namespace {

const Call kPlain720 = stopLine(1, 0, 720);
const Call kPlain1440 = stopLine(1, 0, 1440);
const Call kPlain2160 = stopLine(1, 0, 2160);
const Call kDot720 = stopLine(4, '.', 720);
const Call kComma1440 = stopLine(4, ',', 1440);
const Call kDot2160 = stopLine(4, '.', 2160);

// Three stops at columns 5, 10 and 15 with the alignment characters . , .
Format threeStops() { return Format().tabs({5, 10, 15}).alignChars({'.', ',', '.'}); }
const Calls kThreePlain = tabList({kPlain720, kPlain1440, kPlain2160});

struct LineCase {
  const char* name;
  Bytes line;  // ends at a soft paragraph end, at which the host stops
  Calls sent;  // after the format record's list
  int16_t tabIndexAfter;
};

const LineCase kLineCases[] = {
    {"TwoDecimalTabs",
     {'A', 8, 'B', 8, 'C', 4},
     concat({{SoChar(65)},
             tabList({kDot720, kComma1440, kPlain2160}),
             {SoSpecial(1, 1), SoChar(66), SoSpecial(1, 1), SoChar(67), SoBreak(1, 0)}}),
     2},
    {"PlainTabBeforeIsNotCounted",
     {9, 'A', 8, 'B', 4},
     concat({{SoSpecial(1, 1), SoChar(65)},
             tabList({kDot720, kPlain1440, kPlain2160}),
             {SoSpecial(1, 1), SoChar(66), SoBreak(1, 0)}}),
     1},
    {"PlainTabBetweenIsCounted",
     {8, 'A', 9, 'B', 8, 4},
     concat({tabList({kDot720, kPlain1440, kDot2160}),
             {SoSpecial(1, 1), SoChar(65), SoSpecial(1, 1), SoChar(66), SoSpecial(1, 1), SoBreak(1, 0)}}),
     3},
    // Bytes of escapes are looked at like text: the 9 among the
    // parameters counts as a tab.
    {"EscapeBytesAreCounted",
     {8, 27, 2, 1, 9, 8, 4},
     concat({tabList({kDot720, kPlain1440, kDot2160}), {SoSpecial(1, 1), SoSpecial(1, 1), SoBreak(1, 0)}}),
     3},
};

class DecimalTabLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(DecimalTabLine, MarksTheStopsItsByteEightsReach) {
  const LineCase& c = GetParam();
  DocBuilder d;
  d.format(threeStops());
  d.armSoftEnd();
  d.bytes(c.line);
  TestHost host(d.build());
  ASSERT_EQ(host.open(), 0);
  host.rec.onBreak = Recorder::stopAlways();
  EXPECT_EQ(dropFirst(host.read(), 3 + kThreePlain.size()), c.sent);
  EXPECT_EQ(fieldAt<int16_t>(stateOf(host.proc), block::kTabIndex), c.tabIndexAfter);
}

TEST_P(DecimalTabLine, ReadsTheSameInEveryMode) {
  DocBuilder d;
  d.format(threeStops());
  d.armSoftEnd();
  d.bytes(GetParam().line);
  d.record().text("after").decimalTab().text("2.5").paragraphEnd();
  expectSameInEveryReadingMode(d.build());
}

INSTANTIATE_TEST_SUITE_P(Calls, DecimalTabLine, ::testing::ValuesIn(kLineCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(DecimalTab, ALaterLineWithTheSameTabsAnnouncesNothing) {
  DocBuilder d;
  d.format(threeStops());
  d.decimalTab().text("1").paragraphEnd().decimalTab().text("2").paragraphEnd();
  EXPECT_EQ(dropFirst(readOnce(d.build()), 3 + kThreePlain.size()),
            concat({tabList({kDot720, kPlain1440, kPlain2160}),
                    {SoSpecial(1, 1), SoChar(49), SoBreak(1, 0), SoSpecial(1, 1), SoChar(50), SoBreak(1, 0),
                     SoBreak(2, 0)}}));
}

TEST(DecimalTab, AnAlignedStopAsTheHostReceivesIt) {
  DocBuilder d;
  d.format(Format().tabs({10}).alignChars({46}));
  d.decimalTab();
  EXPECT_EQ(dropFirst(readOnce(d.build()), 3 + 3),
            concat({tabList({SoTabStop(4, 46, 32, 1440)}), {SoSpecial(1, 1), SoBreak(2, 0)}}));
}

// Before any tab list tabPos holds 100 zeros without an end marker.
TEST(DecimalTab, BeforeAnyListAnnouncesAHundredStopsAtZero) {
  DocBuilder body;
  body.decimalTab();
  Calls expected{SoTabsBegin(), stopLine(4, 0, 0)};
  for (int i = 1; i < 100; ++i) expected.push_back(stopLine(1, 0, 0));
  expected.insert(expected.end(), {SoTabsEnd(), SoSpecial(1, 1), SoBreak(2, 0)});
  EXPECT_EQ(readOnce(withEmptyFormat(body)), afterOpening(expected));
}

// A tab list read as ending before its first entry (here: re-read from a
// position past the end of the file) is announced empty, by the prologue
// and by the look-ahead alike.
TEST(DecimalTab, EmptyListIsAnnouncedWithoutStops) {
  DocBuilder d;
  d.format(threeStops());
  d.text("A").paragraphEnd().decimalTab().text("B");
  const Bytes doc = d.build();
  TestHost host(doc);
  ASSERT_EQ(host.open(), 0);
  host.rec.onBreak = Recorder::stopAlways();
  host.read();
  RestartPoint b = host.takePoint();
  setFieldAt<uint32_t>(b, block::kTabRecPos, static_cast<uint32_t>(doc.size() + 5));
  ASSERT_EQ(host.restore(b), 0);
  EXPECT_EQ(
      host.read(),
      concat({kOpeningPrologue, tabList({}), tabList({}), {SoSpecial(1, 1), SoChar(66), SoBreak(2, 0)}}));
}

// The scan reads raw bytes: a 13 in the next record's length field ends it,
// so the byte 8 of that record marks nothing.
TEST(DecimalTab, ThirteenInALengthFieldEndsTheScan) {
  DocBuilder d;
  d.format(threeStops());
  d.text("A").decimalTab().text("B").record();
  d.decimalTab().text("CDEFGHIJ").record();  // 9 data bytes: length 00 0D
  const Calls lines = readOnce(d.build());
  EXPECT_EQ(dropFirst(lines, 3 + kThreePlain.size()),
            concat({{SoChar(65)},
                    tabList({kDot720, kPlain1440, kPlain2160}),
                    {SoSpecial(1, 1), SoChar(66), SoSpecial(1, 1), SoChar(67), SoChar(68), SoChar(69),
                     SoChar(70), SoChar(71), SoChar(72), SoChar(73), SoChar(74), SoBreak(2, 0)}}));
}

TEST(DecimalTab, TheScanEndsAtTheEndOfTheData) {
  DocBuilder d;
  d.format(threeStops());
  d.decimalTab().text("x").tab();
  Bytes doc = d.build();
  doc.resize(doc.size() - 2);  // no trailer: the loop loses the last byte
  EXPECT_EQ(
      dropFirst(readOnce(doc), 3 + kThreePlain.size()),
      concat({tabList({kDot720, kPlain1440, kPlain2160}), {SoSpecial(1, 1), SoChar(120), SoBreak(2, 0)}}));
}

// ---------------------------------------------------------------- bounds

struct FarCase {
  const char* name;
  size_t distance;  // of the second byte 8 from the first, counting raw bytes
  bool marked;
};

class LookAheadBound : public ::testing::TestWithParam<FarCase> {};

// The scan takes at most 2048 bytes after the byte 8; the 2048th ends it
// unexamined.
TEST_P(LookAheadBound, StopsAfterTwoThousandFortyEightBytes) {
  const FarCase& c = GetParam();
  DocBuilder d;
  d.format(threeStops());
  const size_t firstFill = 1500;
  d.decimalTab().text(std::string(firstFill, 'a')).record();
  // Trailer and length field stand between the two records.
  const size_t secondFill = c.distance - firstFill - 4 - 1;
  d.text(std::string(secondFill, 'a')).decimalTab().text("b");
  const Calls lines = readOnce(d.build());
  const Calls announced = dropFirst(lines, 3 + kThreePlain.size());
  ASSERT_GE(announced.size(), 5u);
  EXPECT_EQ(Calls(announced.begin(), announced.begin() + 5),
            tabList({kDot720, c.marked ? kComma1440 : kPlain1440, kPlain2160}));
}

INSTANTIATE_TEST_SUITE_P(Distances, LookAheadBound,
                         ::testing::Values(FarCase{"Within", 2000, true}, FarCase{"LastExamined", 2047, true},
                                           FarCase{"TakenNotExamined", 2048, false},
                                           FarCase{"Beyond", 2100, false}),
                         [](const auto& p) { return std::string(p.param.name); });

struct StopNumberCase {
  const char* name;
  int tabsBefore;  // byte-9 tabs between the two byte 8s
  bool announced;  // the second byte 8 marked a new stop
  size_t bitByte;  // where its bit would be
  uint8_t bitMask;
};

class StopNumbers : public ::testing::TestWithParam<StopNumberCase> {};

// Stops 0 to 103 have bits; a tab numbered beyond marks nothing.
TEST_P(StopNumbers, OnlyStopsWithABitAreMarked) {
  const StopNumberCase& c = GetParam();
  DocBuilder d;
  d.format(threeStops());
  d.decimalTab().paragraphEnd();  // marks stop 0
  d.decimalTab();
  for (int i = 0; i < c.tabsBefore; ++i) d.tab();
  d.decimalTab().paragraphEnd();
  TestHost host(d.build());
  ASSERT_EQ(host.open(), 0);
  RestartPoint b = stateOf(host.proc);
  b[153] = 0x5A;
  b[154] = 0x5A;
  b[155] = 0x5A;
  VwSetData(b.data(), host.proc);
  const Calls lines = host.read();
  const Calls afterFirst = dropFirst(lines, 3 + kThreePlain.size() + 5 + 2);
  ASSERT_FALSE(afterFirst.empty());
  EXPECT_EQ(afterFirst.front() == SoTabsBegin(), c.announced);
  const RestartPoint s = stateOf(host.proc);
  EXPECT_EQ((s[block::kDecimalTabBits + c.bitByte] & c.bitMask) != 0, c.announced);
  EXPECT_EQ(s[153], 0x5A);
  EXPECT_EQ(s[154], 0x5A);
  EXPECT_EQ(s[155], 0x5A);
}

INSTANTIATE_TEST_SUITE_P(Numbers, StopNumbers,
                         ::testing::Values(StopNumberCase{"Stop99", 98, true, 12, 0x08},
                                           StopNumberCase{"Stop103", 102, true, 12, 0x80},
                                           StopNumberCase{"Stop104", 103, false, 13 - 1, 0x00},
                                           StopNumberCase{"Stop200", 199, false, 12, 0x00}),
                         [](const auto& p) { return std::string(p.param.name); });

// tabIndex from a restored block: it stops at 32767, and a negative one
// marks nothing.
TEST(DecimalTabIndex, SaturatesAndNeverIndexesOutside) {
  for (int16_t start : {int16_t{32760}, int16_t{32767}, int16_t{-3}, int16_t{-32768}}) {
    DocBuilder d;
    d.format(threeStops());
    d.armSoftEnd();
    d.text("x").softEnd().record();
    d.armSoftEnd();
    d.decimalTab();
    for (int i = 0; i < 20; ++i) d.tab();
    d.softEnd();
    TestHost host(d.build());
    ASSERT_EQ(host.open(), 0);
    host.rec.onBreak = Recorder::stopAlways();
    host.read();
    RestartPoint b = host.takePoint();
    setFieldAt<int16_t>(b, block::kTabIndex, start);
    ASSERT_EQ(host.restore(b), 0);
    const Calls lines = host.read();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), SoTabsBegin()), 1) << "only the prologue's list";
    const int16_t expected = start > 0 ? int16_t{32767} : static_cast<int16_t>(start + 21);
    EXPECT_EQ(fieldAt<int16_t>(stateOf(host.proc), block::kTabIndex), expected) << start;
    for (size_t i = 0; i < 13; ++i) EXPECT_EQ(stateOf(host.proc)[block::kDecimalTabBits + i], 0);
  }
}

// ---------------------------------------------------------------- across stops

// The scan ran for the line before the stop at a soft paragraph end: the
// byte 8 after it does not scan again, as it would not without the stop.
TEST(DecimalTabStops, TabScanDoneSurvivesAStop) {
  DocBuilder d;
  d.format(threeStops());
  d.armSoftEnd();
  d.decimalTab().text("A").softEnd().tab().decimalTab().text("B").paragraphEnd();
  TestHost host(d.build());
  ASSERT_EQ(host.open(), 0);
  host.rec.onBreak = Recorder::stopAlways();
  host.read();
  EXPECT_EQ(stateOf(host.proc)[block::kReaderFlags] & kFlagTabScanDone, kFlagTabScanDone);
  const Calls second = host.read();
  // Prologue (the list again, with kinds), then the two tabs only.
  EXPECT_EQ(dropFirst(second, 3 + 5), Calls({SoSpecial(1, 1), SoSpecial(1, 1), SoChar(66), SoBreak(1, 0)}));
  EXPECT_EQ(stateOf(host.proc)[block::kReaderFlags] & kFlagTabScanDone, 0) << "cleared at the paragraph end";
}

// The prologue announces the stops as the last announcement did: with the
// kinds after the look-ahead's, plain after a format record's.
TEST(DecimalTabStops, KindsAreAnnouncedAgainAfterAStop) {
  DocBuilder d;
  d.format(threeStops());
  d.tab().decimalTab().paragraphEnd();
  d.format(threeStops()).text("A").paragraphEnd();
  d.text("B");
  TestHost host(d.build());
  ASSERT_EQ(host.open(), 0);
  host.rec.onBreak = Recorder::stopAlways();
  host.read();
  EXPECT_EQ(stateOf(host.proc)[block::kReaderFlags] & kFlagTabKinds, kFlagTabKinds);
  EXPECT_EQ(host.read(), concat({kOpeningPrologue,
                                 tabList({kDot720, kPlain1440, kPlain2160}),
                                 kThreePlain,
                                 {SoChar(65), SoBreak(1, 0)}}));
  EXPECT_EQ(stateOf(host.proc)[block::kReaderFlags] & kFlagTabKinds, 0);
  EXPECT_EQ(host.read(), concat({kOpeningPrologue, kThreePlain, {SoChar(66), SoBreak(2, 0)}}));
}

// Marks persist: after a stop, a line that reaches a marked stop announces
// nothing, while the prologue already gave the host the aligned kind.
TEST(DecimalTabStops, MarksSurviveAStop) {
  DocBuilder d;
  d.format(threeStops());
  d.decimalTab().paragraphEnd();
  d.decimalTab().text("1").paragraphEnd();
  TestHost host(d.build());
  ASSERT_EQ(host.open(), 0);
  host.rec.onBreak = Recorder::stopAlways();
  host.read();
  EXPECT_EQ(host.read(), concat({kOpeningPrologue,
                                 tabList({kDot720, kPlain1440, kPlain2160}),
                                 {SoSpecial(1, 1), SoChar(49), SoBreak(1, 0)}}));
}

}  // namespace
