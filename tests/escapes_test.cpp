// Escape sequences in the text, by type: what each takes and what it sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "format/codes.h"
#include "tests/support/read_helpers.h"
#include "tests/support/reading_modes.h"

using namespace wmt;

namespace {

struct EscapeCase {
  const char* name;
  std::function<void(DocBuilder&)> body;  // after an empty format record
  Calls sent;                             // after the opening prologue, before the end
  size_t cut = 0;                         // bytes cut from the end of the document
};

Calls chars(std::string_view s) {
  Calls out;
  for (char c : s) out.push_back(SoChar(static_cast<uint8_t>(c)));
  return out;
}

const EscapeCase kEscapeCases[] = {
    // Types 4 and 5: attribute 4 on and off, sent only when it changes.
    {"AttrFourOnTwiceThenOff",
     [](DocBuilder& d) { d.attr4On().attr4On().attr4Off().attr4Off(); },
     {SoAttr(4, 1), SoAttr(4, 0)}},
    {"AttrFourWithoutParameter",
     [](DocBuilder& d) { d.escapeWithLength(1, 4, {}).text("A"); },
     {SoAttr(4, 1), SoChar(65)}},
    {"AttrFiveWithoutParameter",
     [](DocBuilder& d) { d.attr4On().escapeWithLength(1, 5, {}).text("A"); },
     {SoAttr(4, 1), SoAttr(4, 0), SoChar(65)}},
    {"AttrFourTakesOneParameterWhateverTheLength",
     [](DocBuilder& d) { d.escapeWithLength(3, 4, {'x'}).text("QR"); },
     {SoAttr(4, 1), SoChar(81), SoChar(82)}},
    // Type 6: one character under attribute 12, then k - 1 more parameters.
    {"AttrTwelveChar",
     [](DocBuilder& d) {
       d.escape(6, {3, 'x', 'p', 'q'}).text("Z");
     },
     {SoAttr(12, 1), SoChar(120), SoAttr(12, 0), SoChar(90)}},
    {"AttrTwelveCountOne",
     [](DocBuilder& d) { d.attr12Char('x').text("Z"); },
     {SoAttr(12, 1), SoChar(120), SoAttr(12, 0), SoChar(90)}},
    {"AttrTwelveCountZero",
     [](DocBuilder& d) {
       d.escape(6, {0, 'x'}).text("Z");
     },
     {SoAttr(12, 1), SoChar(120), SoAttr(12, 0), SoChar(90)}},
    // Type 7: attributes 2 and 3 for the character, off before the next
    // ordinary character.
    {"CharAttrsRun",
     [](DocBuilder& d) { d.charAttrs(0x40, 'a').charAttrs(0x40, 'b').text("z"); },
     {SoAttr(2, 1), SoChar(97), SoChar(98), SoAttr(2, 0), SoChar(122)}},
    {"CharAttrsBoth",
     [](DocBuilder& d) { d.charAttrs(0x60, 'a').text("z"); },
     {SoAttr(2, 1), SoAttr(3, 1), SoChar(97), SoAttr(2, 0), SoAttr(3, 0), SoChar(122)}},
    {"CharAttrsThree",
     [](DocBuilder& d) { d.charAttrs(0x20, 'a').charAttrs(0x40, 'b').text("z"); },
     {SoAttr(3, 1), SoChar(97), SoAttr(2, 1), SoChar(98), SoAttr(2, 0), SoAttr(3, 0), SoChar(122)}},
    {"CharAttrsNone", [](DocBuilder& d) { d.charAttrs(0x00, 'a').charAttrs(0x9F, 'b'); }, chars("ab")},
    {"CharAttrsSurviveSpecialsAndEscapeChars",
     [](DocBuilder& d) {
       d.charAttrs(0x40, 'a').tab().embedded('b').attr12Char('c').shifted(7, "d").number(5).text("z");
     },
     {SoAttr(2, 1), SoChar(97), SoSpecial(1, 1), SoChar(98), SoAttr(12, 1), SoChar(99), SoAttr(12, 0),
      SoChar(100), SoChar(53), SoAttr(2, 0), SoChar(122)}},
    // Type 8: a run below (selector under 7) or above (over 7) the line.
    {"ShiftedBelow",
     [](DocBuilder& d) { d.shifted(3, "AB"); },
     {SoAttr(11, 1), SoChar(65), SoChar(66), SoAttr(11, 0)}},
    {"ShiftedNeither", [](DocBuilder& d) { d.shifted(7, "AB"); }, chars("AB")},
    {"ShiftedAboveEmpty", [](DocBuilder& d) { d.shifted(9, ""); }, {SoAttr(10, 1), SoAttr(10, 0)}},
    {"ShiftedAboveHighSelector",
     [](DocBuilder& d) { d.shifted(255, "A"); },
     {SoAttr(10, 1), SoChar(65), SoAttr(10, 0)}},
    {"ShiftedLengthOne",
     [](DocBuilder& d) { d.escapeWithLength(1, 8, {0}).text("A"); },
     {SoAttr(11, 1), SoAttr(11, 0), SoChar(65)}},
    // The selector is taken whatever the length says.
    {"ShiftedLengthZero",
     [](DocBuilder& d) { d.escapeWithLength(0, 8, {8}).text("A"); },
     {SoAttr(10, 1), SoAttr(10, 0), SoChar(65)}},
    // Type 10: a number in decimal; negative numbers with a minus sign.
    {"NumberZero", [](DocBuilder& d) { d.number(0); }, chars("0")},
    {"Number256", [](DocBuilder& d) { d.number(256); }, chars("256")},
    {"NumberLargest", [](DocBuilder& d) { d.number(32767); }, chars("32767")},
    {"NumberMinusOne", [](DocBuilder& d) { d.number(0xFFFF); }, chars("-1")},
    {"NumberSmallest", [](DocBuilder& d) { d.number(0x8000); }, chars("-32768")},
    {"NumberTen", [](DocBuilder& d) { d.number(10); }, chars("10")},
    {"NumberExtraParameters",
     [](DocBuilder& d) {
       d.escape(10, {1, 0, 'x', 'y'}).text("Z");
     },
     chars("256Z")},
    {"NumberShortLength",
     [](DocBuilder& d) {
       d.escapeWithLength(1, 10, {0, 7}).text("Z");
     },
     chars("7Z")},
    // Type 11 arms the soft paragraph end and drops the rest of its record.
    {"SoftEndArmed",
     [](DocBuilder& d) { d.escape(11, {}).text("gone").record().text("A").softEnd().softEnd(); },
     {SoChar(65), SoBreak(1, 0)}},
    {"ByteFourUnarmed", [](DocBuilder& d) { d.text("A").softEnd().text("B"); }, chars("AB")},
    // Type 12 takes nothing: its parameters are text.
    {"ParametersBecomeText",
     [](DocBuilder& d) {
       d.escape(12, {'A', 'B'});
     },
     chars("AB")},
    // Type 14 takes two parameters; type 3 ends the mode without a break.
    {"ParaModeThenLineEnd",
     [](DocBuilder& d) { d.paraMode().lineEnd().lineEnd(); },
     {SoParaMode(3), SoSpecial(4, 1), SoParaMode(1), SoSpecial(4, 1)}},
    {"ParaModeTakesTwo",
     [](DocBuilder& d) {
       d.escape(14, {'a', 'b', 'c'});
     },
     {SoParaMode(3), SoChar(99)}},
    {"LineEndSkipsItsParameters",
     [](DocBuilder& d) {
       d.escape(3, {'a', 'b'}).text("c");
     },
     {SoSpecial(4, 1), SoChar(99)}},
    // Type 15: the indent in columns, plus one.
    {"IndentOne", [](DocBuilder& d) { d.indent(1); }, {SoIndents(288, 0, 0)}},
    {"IndentZero", [](DocBuilder& d) { d.indent(0); }, {SoIndents(144, 0, 0)}},
    {"IndentLarge", [](DocBuilder& d) { d.indent(255); }, {SoIndents(36864, 0, 0)}},
    {"IndentTakesTwoWhateverTheLength",
     [](DocBuilder& d) {
       d.escapeWithLength(1, 15, {0, 2}).text("A");
     },
     {SoIndents(432, 0, 0), SoChar(65)}},
    {"IndentReplaced",
     [](DocBuilder& d) { d.indent(1).indent(3); },
     {SoIndents(288, 0, 0), SoIndents(576, 0, 0)}},
    // Type 16: one character, even a control byte.
    {"Embedded",
     [](DocBuilder& d) { d.embedded('A').embedded(13).embedded(0); },
     {SoChar(65), SoChar(13), SoChar(0)}},
    // Types that drop the rest of their record.
    {"Type17", [](DocBuilder& d) { d.escape(17, {1}).text("gone").record().text("A"); }, chars("A")},
    {"Type19", [](DocBuilder& d) { d.escape(19, {}).text("gone\r").record().text("A"); }, chars("A")},
    {"Type25",
     [](DocBuilder& d) {
       d.escape(25, {27, 3, 4}).record().text("A");
     },
     chars("A")},
    {"Type27", [](DocBuilder& d) { d.escape(27, {}).text("gone").record().text("A"); }, chars("A")},
    // Types not handled take nothing: their parameters are text.
    {"Type0", [](DocBuilder& d) { d.escape(0, {'a'}); }, chars("a")},
    {"Type29", [](DocBuilder& d) { d.escape(29, {'a'}); }, chars("a")},
    {"Type255",
     [](DocBuilder& d) {
       d.escape(255, {'a', 'b'});
     },
     chars("ab")},
    // The data ends inside an escape: no character is sent as -1.
    {"EndAfterEscByte", [](DocBuilder& d) { d.text("A").byte(27); }, chars("A"), 2},
    {"EndAfterEscLength", [](DocBuilder& d) { d.text("A").byte(27).byte(3); }, chars("A"), 2},
    {"EndInAttrTwelveChar", [](DocBuilder& d) { d.attr12Char('x'); }, {SoAttr(12, 1), SoAttr(12, 0)}, 3},
    {"EndInCharAttrs", [](DocBuilder& d) { d.charAttrs(0x40, 'x'); }, {SoAttr(2, 1)}, 3},
    {"EndInShiftedBeforeChars", [](DocBuilder& d) { d.shifted(3, "AB"); }, {SoAttr(11, 1), SoAttr(11, 0)}, 4},
    {"EndInShiftedAfterOneChar",
     [](DocBuilder& d) { d.shifted(9, "AB"); },
     {SoAttr(10, 1), SoChar(65), SoAttr(10, 0)},
     3},
    {"EndInEmbedded", [](DocBuilder& d) { d.text("A").embedded('x'); }, chars("A"), 3},
    {"EndInNumberLowByte", [](DocBuilder& d) { d.number(300); }, {}, 3},
    {"EndInNumberHighByte", [](DocBuilder& d) { d.number(300); }, {}, 4},
    {"EndInNumberExtraParameter", [](DocBuilder& d) { d.escape(10, {1, 0, 'x'}); }, chars("256"), 3},
    {"EndInAttrFourParameter", [](DocBuilder& d) { d.attr4On(); }, {SoAttr(4, 1)}, 3},
    {"EndInIndent", [](DocBuilder& d) { d.indent(4); }, {SoIndents(0, 0, 0)}, 4},
    {"EndInParaMode", [](DocBuilder& d) { d.paraMode(); }, {SoParaMode(3)}, 4},
};

class Escapes : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escapes, TakeTheirParametersAndSend) {
  const EscapeCase& c = GetParam();
  DocBuilder body;
  c.body(body);
  Bytes doc = withEmptyFormat(body);
  ASSERT_LT(c.cut, doc.size());
  doc.resize(doc.size() - c.cut);
  EXPECT_EQ(readOnce(doc), afterOpening(concat({c.sent, {SoBreak(2, 0)}})));
}

// The same escapes, with paragraphs after them, read the same whichever way
// the host reads.
TEST_P(Escapes, ReadTheSameInEveryMode) {
  const EscapeCase& c = GetParam();
  DocBuilder body;
  c.body(body);
  if (c.cut == 0) body.paragraphEnd().text("z").tab().text("y").paragraphEnd().text("end");
  Bytes doc = withEmptyFormat(body);
  doc.resize(doc.size() - c.cut);
  expectSameInEveryReadingMode(doc);
}

INSTANTIATE_TEST_SUITE_P(Types, Escapes, ::testing::ValuesIn(kEscapeCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Types that pass over their n - 1 parameters: nothing is sent, and the
// text after them is read.
TEST(EscapesPassedOver, SkipTheirParameters) {
  for (uint8_t type : Bytes{1, 9, 13, 18, 20, 21, 22, 23, 24, 26, 28}) {
    DocBuilder body;
    body.escape(type, {'a', 13, 27, 8})
        .text("Z")
        .escapeWithLength(0, type, {})
        .escapeWithLength(1, type, {})
        .text("Y");
    EXPECT_EQ(readOnce(withEmptyFormat(body)), afterOpening({SoChar(90), SoChar(89), SoBreak(2, 0)}))
        << "type " << int{type};
  }
}

// Type 3 starts a new tab count: the decimal tab scan runs again on the same
// line, from stop 0. The 13 among its parameters ends the first scan.
TEST(EscapesLineEnd, RestartsTheTabCount) {
  DocBuilder d;
  d.format(Format().tabs({5, 10, 15}).alignChars({'.', ',', ':'}));
  d.decimalTab().escape(3, {13}).decimalTab().decimalTab().paragraphEnd();
  const Calls lines = readOnce(d.build());
  EXPECT_EQ(dropFirst(lines, 3 + 5),
            Calls({SoTabsBegin(), stopLine(4, '.', 720), stopLine(1, 0, 1440), stopLine(1, 0, 2160),
                   SoTabsEnd(), SoSpecial(1, 1), SoSpecial(4, 1), SoTabsBegin(), stopLine(4, '.', 720),
                   stopLine(4, ',', 1440), stopLine(1, 0, 2160), SoTabsEnd(), SoSpecial(1, 1),
                   SoSpecial(1, 1), SoBreak(1, 0), SoBreak(2, 0)}));
}

// The paragraph mode and the indent of type 14 and 15 end at a paragraph end.
TEST(EscapesParagraph, ModeAndIndentEndWithTheParagraph) {
  DocBuilder body;
  body.paraMode().indent(1).text("A").paragraphEnd().text("B").paragraphEnd();
  EXPECT_EQ(readOnce(withEmptyFormat(body)),
            afterOpening({SoParaMode(3), SoIndents(288, 0, 0), SoChar(65), SoBreak(1, 0), SoParaMode(1),
                          SoIndents(0, 0, 0), SoChar(66), SoBreak(1, 0), SoBreak(2, 0)}));
}

TEST(EscapesParagraph, TypeThreeKeepsTheIndent) {
  DocBuilder body;
  body.indent(2).lineEnd().text("A");
  TestHost host(withEmptyFormat(body));
  ASSERT_EQ(host.open(), 0);
  EXPECT_EQ(host.read(), afterOpening({SoIndents(432, 0, 0), SoSpecial(4, 1), SoChar(65), SoBreak(2, 0)}));
  EXPECT_EQ(fieldAt<uint32_t>(stateOf(host.proc), block::kIndent), 432u);
}

TEST(EscapesState, FlagsFollowWhatTheHostWasTold) {
  DocBuilder body;
  body.attr4On().charAttrs(0x60, 'a').shifted(3, "b").escape(11, {});
  TestHost host(withEmptyFormat(body));
  ASSERT_EQ(host.open(), 0);
  host.read();
  const RestartPoint s = stateOf(host.proc);
  EXPECT_EQ(s[block::kAttr4On], 1);
  EXPECT_EQ(s[block::kAttr2On], 1);
  EXPECT_EQ(s[block::kAttr3On], 1);
  EXPECT_EQ(s[block::kAttr11On], 0);
  EXPECT_EQ(s[block::kAttr10On], 0);
  EXPECT_EQ(fieldAt<uint16_t>(s, block::kSoftBreakArmed), 1);
}

// Every escape type from 0 to 255 has the class the format gives it, and is
// read as that class says: "a", an escape of length 3 with the parameters
// 01 78, then "y" and a byte 0 to the record's end, and "b" in the next
// record.
TEST(EscapeTypes, EveryTypeIsReadAsItsClassSays) {
  using wmformat::EscapeClass;
  // Each class with its types, written out apart from the table (kNone:
  // all others), and what it sends between "a" and "b".
  struct ClassCase {
    EscapeClass klass;
    std::vector<int> types;
    Calls sent;
  };
  const ClassCase cases[] = {
      {EscapeClass::kNone, {}, {SoChar(1), SoChar('x'), SoChar('y')}},
      {EscapeClass::kPassedOver, {1, 9, 13, 18, 20, 21, 22, 23, 24, 26, 28}, {SoChar('y')}},
      // Two bytes not used, then code 'y' with a count of 0.
      {EscapeClass::kFormatRecord, {2}, {}},
      {EscapeClass::kLineBreak, {3}, {SoSpecial(4, 1), SoChar('y')}},
      {EscapeClass::kAttr4On, {4}, {SoAttr(4, 1), SoChar('x'), SoChar('y')}},
      {EscapeClass::kAttr4Off, {5}, {SoChar('x'), SoChar('y')}},
      {EscapeClass::kAttr12Char, {6}, {SoAttr(12, 1), SoChar('x'), SoAttr(12, 0), SoChar('y')}},
      {EscapeClass::kCharAttrs, {7}, {SoChar('x'), SoChar('y')}},
      {EscapeClass::kShiftedRun, {8}, {SoAttr(11, 1), SoChar('x'), SoAttr(11, 0), SoChar('y')}},
      {EscapeClass::kNumber, {10}, {SoChar('3'), SoChar('7'), SoChar('6'), SoChar('y')}},
      {EscapeClass::kArmSoftEnd, {11}, {}},
      {EscapeClass::kParaMode, {14}, {SoParaMode(3), SoChar('y')}},
      {EscapeClass::kIndent, {15}, {SoIndents(121 * 144, 0, 0), SoChar('y')}},
      {EscapeClass::kEmbeddedChar, {16}, {SoChar(1), SoChar('x'), SoChar('y')}},
      {EscapeClass::kDropsRecord, {17, 19, 25, 27}, {}},
  };
  for (int type = 0; type <= 255; ++type) {
    const ClassCase* written = &cases[0];
    for (const ClassCase& c : cases)
      if (std::find(c.types.begin(), c.types.end(), type) != c.types.end()) written = &c;
    const EscapeClass klass = wmformat::kEscapeClasses[static_cast<size_t>(type)];
    EXPECT_EQ(klass, written->klass) << "escape type " << type;
    DocBuilder body;
    body.text("a").escapeWithLength(3, static_cast<uint8_t>(type), {1, 'x'}).bytes({'y', 0});
    body.record().text("b").paragraphEnd();
    Calls expected = concat({{SoChar('a')}, written->sent, {SoChar('b'), SoBreak(1, 0)}});
    if (klass == EscapeClass::kParaMode) expected.push_back(SoParaMode(1));
    if (klass == EscapeClass::kIndent) expected.push_back(SoIndents(0, 0, 0));
    expected.push_back(SoBreak(2, 0));
    EXPECT_EQ(readOnce(withEmptyFormat(body)), afterOpening(expected)) << "escape type " << type;
  }
}

}  // namespace
