// Reading one chunk: prologue, dispatch of single bytes, paragraph ends,
// stops and what a stop leaves in the state block.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "filter/instance.h"
#include "tests/support/read_helpers.h"
#include "tests/support/reading_modes.h"

using namespace wmt;

namespace {

TEST(TextLoop, FirstReadAnnouncesOpeningStateThenText) {
  DocBuilder body;
  body.text("AB").paragraphEnd();
  TestHost host(withEmptyFormat(body));
  ASSERT_EQ(host.open(), 0);
  host.rec.onBreak = Recorder::stopAtEnd();
  EXPECT_EQ(host.read(), afterOpening({SoChar(65), SoChar(66), SoBreak(1, 0), SoBreak(2, 0)}));
}

// What each byte token gives, for every byte but the escape byte 27.
Calls dispatchOf(int b) {
  switch (b) {
    case 0:
    case 4:  // no soft paragraph end armed
    case 11: return {};
    case 5: return {SoSpecial(7, 1)};
    case 6: return {SoSpecial(6, 1)};
    case 7: return {SoSpecial(3, 1)};
    case 8: return concat({tabList({stopLine(4, 0, 720)}), {SoSpecial(1, 1)}});
    case 9: return {SoSpecial(1, 1)};
    case 13: return {SoBreak(1, 0)};
    default: return {SoChar(b)};
  }
}

TEST(TextLoop, EveryByteOfTheDispatchTable) {
  for (int b = 0; b < 256; ++b) {
    if (b == 27) continue;
    DocBuilder d;
    d.format(Format().tabs({5}));
    d.byte(static_cast<uint8_t>(b)).text("Z");
    EXPECT_EQ(
        readOnce(d.build()),
        afterOpening(concat({tabList({stopLine(1, 0, 720)}), dispatchOf(b), {SoChar(90), SoBreak(2, 0)}})))
        << "byte " << b;
  }
}

struct RecordEndCase {
  const char* name;
  Bytes lastToken;  // the last data of a record in which tabIndex is 3
  int16_t tabIndexAfter;
};

const RecordEndCase kRecordEndCases[] = {
    {"Byte5", {5}, 0},
    {"Byte6", {6}, 0},
    {"Byte7", {7}, 0},
    {"Byte8", {8}, 0},
    {"Byte9", {9}, 0},
    {"Byte11", {11}, 0},
    {"Ordinary", {'A'}, 0},
    {"ControlAsOrdinary", {1}, 0},
    {"Escape7", {27, 3, 7, 0, 'A'}, 0},
    {"Byte0", {0}, 3},
    {"Escape6", {27, 3, 6, 1, 'A'}, 3},
    // The scan counts the type byte 8 as a tab: 4 without a reset.
    {"Escape8", {27, 3, 8, 7, 'A'}, 4},
    {"Escape10", {27, 3, 10, 0, 5}, 3},
    {"Escape16", {27, 2, 16, 'A'}, 3},
    {"Escape4", {27, 2, 4, 0}, 3},
    {"Escape1", {27, 2, 1, 0}, 3},
};

class RecordEndCheck : public ::testing::TestWithParam<RecordEndCase> {};

// The record-end check runs after the bytes 5 to 9 and 11, an ordinary
// character and escape type 7, and after no other token. Seen through
// tabIndex at a stop at a soft paragraph end, which keeps it.
TEST_P(RecordEndCheck, ResetsTheTabCountAfterTheNamedTokensOnly) {
  const RecordEndCase& c = GetParam();
  DocBuilder d;
  d.format(Format().tabs({5, 10, 15, 20, 25}));
  d.armSoftEnd();
  d.decimalTab().tab().tab().bytes(c.lastToken).record();
  d.softEnd();
  TestHost host(d.build());
  ASSERT_EQ(host.open(), 0);
  host.rec.onBreak = Recorder::stopAlways();
  host.read();
  ASSERT_FALSE(host.atEnd());
  EXPECT_EQ(fieldAt<int16_t>(stateOf(host.proc), block::kTabIndex), c.tabIndexAfter);
}

TEST_P(RecordEndCheck, ReadsTheSameInEveryMode) {
  DocBuilder d;
  d.format(Format().tabs({5, 10, 15, 20, 25}));
  d.armSoftEnd();
  d.decimalTab().tab().tab().bytes(GetParam().lastToken).record();
  d.softEnd().decimalTab().text("1.5").tab().paragraphEnd();
  expectSameInEveryReadingMode(d.build());
}

INSTANTIATE_TEST_SUITE_P(Tokens, RecordEndCheck, ::testing::ValuesIn(kRecordEndCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(TextLoop, AttributeTwoGoesOffBeforeTheNextOrdinaryCharacter) {
  DocBuilder body;
  body.charAttrs(0x40, 'a').tab().text("A");
  EXPECT_EQ(readOnce(withEmptyFormat(body)), afterOpening({SoAttr(2, 1), SoChar(97), SoSpecial(1, 1),
                                                           SoAttr(2, 0), SoChar(65), SoBreak(2, 0)}));
}

// ---------------------------------------------------------------- prologue

struct PrologueCase {
  const char* name;
  std::function<void(RestartPoint&)> set;
  Calls announced;
};

const PrologueCase kPrologueCases[] = {
    {"Opening", [](RestartPoint&) {}, kOpeningPrologue},
    {"ThreeAttributesInOrder",
     [](RestartPoint& b) { b[block::kAttr3On] = b[block::kAttr10On] = b[block::kAttr2On] = 1; },
     concat({{SoAttr(2, 1), SoAttr(10, 1), SoAttr(3, 1)}, kOpeningPrologue})},
    {"AllAttributesInOrder",
     [](RestartPoint& b) {
       for (size_t off :
            {block::kAttr2On, block::kAttr4On, block::kAttr11On, block::kAttr10On, block::kAttr3On})
         b[off] = 1;
     },
     concat({{SoAttr(2, 1), SoAttr(4, 1), SoAttr(11, 1), SoAttr(10, 1), SoAttr(3, 1)}, kOpeningPrologue})},
    {"AttrFour", [](RestartPoint& b) { b[block::kAttr4On] = 1; }, concat({{SoAttr(4, 1)}, kOpeningPrologue})},
    {"SpacingIndentMargins",
     [](RestartPoint& b) {
       setFieldAt<uint16_t>(b, block::kLineSpacing, 65535);
       setFieldAt<uint32_t>(b, block::kIndent, 288);
       setFieldAt<uint32_t>(b, block::kLeftMargin, 0xFFFFFF70u);
       setFieldAt<uint32_t>(b, block::kRightMargin, 1);
     },
     {SoSpacing(3, 7864200, 0, 0), SoIndents(288, 0, 0), SoMargins(-144, 1)}},
    {"ParagraphModeToClose", [](RestartPoint& b) { b[block::kReaderFlags] = kFlagParaModeToClose; },
     concat({{SoParaMode(1)}, kOpeningPrologue})},
};

class Prologue : public ::testing::TestWithParam<PrologueCase> {};

TEST_P(Prologue, AnnouncesTheStateOfTheBlock) {
  DocBuilder body;
  body.embedded('A');  // leaves attributes 2 and 3 on
  TestHost host(withEmptyFormat(body));
  ASSERT_EQ(host.open(), 0);
  RestartPoint b = stateOf(host.proc);
  GetParam().set(b);
  VwSetData(b.data(), host.proc);
  EXPECT_EQ(host.read(), concat({GetParam().announced, {SoChar(65), SoBreak(2, 0)}}));
}

INSTANTIATE_TEST_SUITE_P(States, Prologue, ::testing::ValuesIn(kPrologueCases),
                         [](const auto& p) { return std::string(p.param.name); });

// With no tab list read, the prologue clears the tab state and sends no
// stops.
TEST(TextLoopPrologue, WithoutATabRecordClearsTheTabState) {
  DocBuilder body;
  body.text("A");
  TestHost host(withEmptyFormat(body));
  ASSERT_EQ(host.open(), 0);
  RestartPoint b = stateOf(host.proc);
  b[block::kTabAlignChar + 3] = '.';
  b[block::kDecimalTabBits + 1] = 0xFF;
  VwSetData(b.data(), host.proc);
  for (uint32_t& p : host.proc->tabPos) p = 7;
  EXPECT_EQ(host.read(), afterOpening({SoChar(65), SoBreak(2, 0)}));
  const RestartPoint after = stateOf(host.proc);
  EXPECT_EQ(after[block::kTabAlignChar + 3], 0);
  EXPECT_EQ(after[block::kDecimalTabBits + 1], 0);
  for (uint32_t p : host.proc->tabPos) EXPECT_EQ(p, 0u);
}

// With a tab list read, the prologue reads it again from the file, leaves
// the file where it was, and the kinds and alignment characters survive.
TEST(TextLoopPrologue, WithATabRecordReadsTheListAgain) {
  DocBuilder d;
  d.format(Format().tabs({5, 10}).alignChars({'.', ','}));
  d.text("A").paragraphEnd(false).text("BC").paragraphEnd();
  const Bytes doc = d.build();
  TestHost first(doc);
  ASSERT_EQ(first.open(), 0);
  first.rec.onBreak = Recorder::stopAlways();
  first.read();
  const RestartPoint point = first.takePoint();

  // A fresh instance over the same document, restored to the point.
  TestHost host(doc);
  ASSERT_EQ(host.open(), 0);
  ASSERT_EQ(host.restore(point), 0);
  host.rec.onBreak = Recorder::stopAlways();
  EXPECT_EQ(host.read(), concat({kOpeningPrologue,
                                 tabList({stopLine(1, 0, 720), stopLine(1, 0, 1440)}),
                                 {SoChar(66), SoChar(67), SoBreak(1, 0)}}));
  const RestartPoint after = stateOf(host.proc);
  EXPECT_EQ(after[block::kTabAlignChar], '.');
  EXPECT_EQ(after[block::kTabAlignChar + 1], ',');
  EXPECT_EQ(fieldAt<uint32_t>(after, block::kTabRecPos), fieldAt<uint32_t>(point, block::kTabRecPos));
  EXPECT_EQ(host.proc->tabPos[0], 5u);
  EXPECT_EQ(host.proc->tabPos[1], 10u);
  EXPECT_EQ(host.proc->tabPos[2], 0xFFFFFFFFu);
}

// ---------------------------------------------------------------- paragraph ends and stops

TEST(TextLoopBreaks, ParagraphEndWithTheHostGoingOn) {
  DocBuilder body;
  body.paraMode().indent(1).text("A").paragraphEnd().text("B").paragraphEnd();
  EXPECT_EQ(readOnce(withEmptyFormat(body)),
            afterOpening({SoParaMode(3), SoIndents(288, 0, 0), SoChar(65), SoBreak(1, 0), SoParaMode(1),
                          SoIndents(0, 0, 0), SoChar(66), SoBreak(1, 0), SoBreak(2, 0)}));
}

// A stop at a byte 13: only SoBreak is sent, but the paragraph end's resets
// are made on the state, and the next read closes the paragraph mode first.
TEST(TextLoopBreaks, StopAtAParagraphEndEndsTheParagraphOnTheState) {
  DocBuilder d;
  d.format(Format().tabs({5, 10}));
  d.paraMode().indent(1).text("A").decimalTab().tab().decimalTab().paragraphEnd().text("B");
  TestHost host(d.build());
  ASSERT_EQ(host.open(), 0);
  host.rec.onBreak = Recorder::stopAlways();
  const Calls first = host.read();
  EXPECT_EQ(first.back(), SoBreak(1, 0));
  EXPECT_NE(first[first.size() - 2], SoBreak(1, 0));
  const RestartPoint s = stateOf(host.proc);
  EXPECT_EQ(fieldAt<uint32_t>(s, block::kIndent), 0u);
  EXPECT_EQ(fieldAt<int16_t>(s, block::kTabIndex), 0);
  EXPECT_EQ(s[block::kReaderFlags] & (kFlagTabScanDone | kFlagParaModeToClose), kFlagParaModeToClose);

  const Calls second = host.read();
  ASSERT_GE(second.size(), 4u);
  EXPECT_EQ(second[0], SoParaMode(1));
  EXPECT_EQ(second[2], SoIndents(0, 0, 0));
  EXPECT_EQ(second.back(), SoBreak(2, 0));
  EXPECT_EQ(stateOf(host.proc)[block::kReaderFlags] & kFlagParaModeToClose, 0);
}

TEST(TextLoopBreaks, StopAtAParagraphEndOutsideParagraphModeClosesNothing) {
  DocBuilder body;
  body.indent(1).text("A").paragraphEnd().text("B");
  TestHost host(withEmptyFormat(body));
  ASSERT_EQ(host.open(), 0);
  host.rec.onBreak = Recorder::stopAlways();
  EXPECT_EQ(host.read(), afterOpening({SoIndents(288, 0, 0), SoChar(65), SoBreak(1, 0)}));
  EXPECT_EQ(stateOf(host.proc)[block::kReaderFlags] & kFlagParaModeToClose, 0);
  EXPECT_EQ(host.read(), concat({kOpeningPrologue, {SoChar(66), SoBreak(2, 0)}}));
}

TEST(TextLoopBreaks, StopAtASoftParagraphEnd) {
  DocBuilder body;
  body.armSoftEnd();
  body.paraMode().indent(1).text("A").softEnd().softEnd().text("B");
  TestHost host(withEmptyFormat(body));
  ASSERT_EQ(host.open(), 0);
  host.rec.onBreak = Recorder::stopAlways();
  EXPECT_EQ(host.read(), afterOpening({SoParaMode(3), SoIndents(288, 0, 0), SoChar(65), SoParaMode(1),
                                       SoIndents(0, 0, 0), SoBreak(1, 0)}));
  const RestartPoint s = stateOf(host.proc);
  EXPECT_EQ(fieldAt<uint16_t>(s, block::kSoftBreakArmed), 0);
  EXPECT_EQ(fieldAt<uint32_t>(s, block::kIndent), 0u);
  EXPECT_EQ(s[block::kReaderFlags] & kFlagParaModeToClose, 0);
  // The second byte 4 is not armed.
  EXPECT_EQ(host.read(), concat({kOpeningPrologue, {SoChar(66), SoBreak(2, 0)}}));
}

TEST(TextLoopBreaks, SoftParagraphEndWithoutIndentSendsNoIndents) {
  DocBuilder body;
  body.armSoftEnd();
  body.text("A").softEnd().text("B");
  EXPECT_EQ(readOnce(withEmptyFormat(body)),
            afterOpening({SoChar(65), SoBreak(1, 0), SoChar(66), SoBreak(2, 0)}));
}

TEST(TextLoopBreaks, EndOfTheDataAsksUntilTheHostStops) {
  DocBuilder body;
  body.text("A");
  EXPECT_EQ(readOnce(withEmptyFormat(body), Recorder::answers({0, 7, -1})),
            afterOpening({SoChar(65), SoBreak(2, 0), SoBreak(2, 0), SoBreak(2, 0), SoBreak(2, 0)}));
}

TEST(TextLoopBreaks, OnlyTheAnswerOneStops) {
  DocBuilder body;
  body.text("A").paragraphEnd().text("B");
  EXPECT_EQ(readOnce(withEmptyFormat(body), Recorder::answers({2, 1})),
            afterOpening({SoChar(65), SoBreak(1, 0), SoChar(66), SoBreak(2, 0)}));
}

// With no break routine one call reads the whole document and returns.
TEST(TextLoopBreaks, NoBreakRoutineReadsEverythingInOneCall) {
  DocBuilder body;
  body.text("A").paragraphEnd().armSoftEnd();
  body.text("B").softEnd().text("C");
  TestHost host(withEmptyFormat(body));
  ASSERT_EQ(host.open(), 0);
  VwSetSoRtn(VW_SO_BREAK, nullptr, host.proc);
  EXPECT_EQ(VwStreamRead(host.cf, host.proc), 0);
  EXPECT_EQ(host.rec.calls, afterOpening({SoChar(65), SoChar(66), SoChar(67)}));
  // A further call finds the end at once.
  host.rec.calls.clear();
  EXPECT_EQ(VwStreamRead(host.cf, host.proc), 0);
  EXPECT_EQ(host.rec.calls, kOpeningPrologue);
}

// A stop at a byte 13 in the middle of a record: the rest of the record is
// read as data by the next read, and the block carries the remainder.
TEST(TextLoopBreaks, StopInTheMiddleOfARecordKeepsTheRemainder) {
  DocBuilder d;
  d.format(Format().tabs({5}));
  d.text("A").paragraphEnd(false).text("BC").paragraphEnd(false).text("D");
  TestHost host(d.build());
  ASSERT_EQ(host.open(), 0);
  host.rec.onBreak = Recorder::stopAlways();
  host.read();
  // Left in the record: B C 13 D and the trailer.
  EXPECT_EQ(fieldAt<int16_t>(stateOf(host.proc), block::kRecRemain), 6);
  const RestartPoint point = host.takePoint();
  const Calls second = host.read();
  EXPECT_EQ(dropFirst(second, 3 + 3), Calls({SoChar(66), SoChar(67), SoBreak(1, 0)}));
  EXPECT_EQ(fieldAt<int16_t>(stateOf(host.proc), block::kRecRemain), 3);
  EXPECT_EQ(dropFirst(host.read(), 3 + 3), Calls({SoChar(68), SoBreak(2, 0)}));
  EXPECT_EQ(fieldAt<int16_t>(stateOf(host.proc), block::kRecRemain), 0);

  ASSERT_EQ(host.restore(point), 0);
  EXPECT_EQ(host.read(), second);
}

TEST(TextLoopBreaks, StopAtTheLastByteOfARecordLeavesTheNextLengthField) {
  DocBuilder body;
  body.text("A").paragraphEnd().text("B");
  TestHost host(withEmptyFormat(body));
  ASSERT_EQ(host.open(), 0);
  host.rec.onBreak = Recorder::stopAlways();
  host.read();
  EXPECT_EQ(VwCharTell(host.cf), kEmptyFormatRecordBytes + 6);
  EXPECT_EQ(fieldAt<int16_t>(stateOf(host.proc), block::kRecRemain), 0);
}

// The data ends inside a trailer: the record's last data byte is lost, and
// the end of the data is reported.
TEST(TextLoopBreaks, EndOfTheDataInsideATrailer) {
  DocBuilder body;
  body.text("AB");
  Bytes doc = withEmptyFormat(body);
  for (size_t cut : {1, 2}) {
    Bytes cutDoc(doc.begin(), doc.end() - static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(readOnce(cutDoc, Recorder::answers({0})),
              afterOpening({SoChar(65), SoBreak(2, 0), SoBreak(2, 0)}))
        << cut;
  }
}

TEST(TextLoopBreaks, EndOfTheDataInsideALengthField) {
  DocBuilder body;
  body.text("A");
  Bytes doc = withEmptyFormat(body);
  doc.push_back(0);
  EXPECT_EQ(readOnce(doc), afterOpening({SoChar(65), SoBreak(2, 0)}));
}

// ---------------------------------------------------------------- restored blocks

// Any 156 bytes restored as a state block: the read stays inside the
// filter's records, never sends -1 or a value outside a byte as a
// character, and reaches the end of the data.
TEST(TextLoopRestore, AnyBlockIsSafe) {
  DocBuilder d;
  d.format(Format().tabs({5, 10, 15}).alignChars({'.', ',', '.'}).margins({2, 50}));
  d.text("A").decimalTab().text("1.5").tab().decimalTab().text("2").paragraphEnd(false).attr4On().text("B");
  d.paragraphEnd().armSoftEnd();
  d.charAttrs(0x60, 'c').softEnd().decimalTab().paragraphEnd();
  const Bytes doc = d.build();
  std::mt19937 rng(20261222);
  for (int trial = 0; trial < 400; ++trial) {
    TestHost host(doc);
    ASSERT_EQ(host.open(), 0);
    RestartPoint b;
    if (trial < 4) {
      b.fill(static_cast<uint8_t>(std::array<int, 4>{0x00, 0xFF, 0x80, 0x7F}[static_cast<size_t>(trial)]));
    } else {
      for (uint8_t& byte : b) byte = static_cast<uint8_t>(rng());
      if (trial % 2 == 0)
        setFieldAt<uint32_t>(b, block::kStreamPos, static_cast<uint32_t>(rng() % (doc.size() + 8)));
      if (trial % 3 == 0)
        setFieldAt<uint32_t>(b, block::kTabRecPos, static_cast<uint32_t>(rng() % (doc.size() + 8)));
    }
    host.restore(b);
    host.rec.onBreak = Recorder::stopAtEnd();
    for (const Call& c : host.readToEnd(1000)) {
      if (c.routine != VW_SO_CHAR) continue;
      ASSERT_TRUE(c.args[0] >= 0 && c.args[0] <= 255) << c << " in trial " << trial;
    }
  }
}

}  // namespace
