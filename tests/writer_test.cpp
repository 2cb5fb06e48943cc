// The writer's bytes, spelled out: the record frame, every escape helper,
// every format sub-record kind, and the broken forms it makes on request.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "writer/doc_builder.h"

namespace {

using wmwriter::Bytes;
using wmwriter::DocBuilder;
using wmwriter::Format;

// The record frame around `data`: big-endian length (data + 4), data, 00 00.
Bytes framed(const Bytes& data) {
  // For the data 'a', 'b' n is 6, so the result is 0, 6, 'a', 'b', 0, 0: the length counts itself
  // and the two closing zeros.
  const size_t n = data.size() + 4;
  // The casts are required, since a braced list refuses to narrow a size_t to a byte.
  Bytes out{static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), {0, 0});
  return out;
}

// Concatenates the parts in order and adds no framing of its own, so framed records, raw bytes and
// sub-record bodies can be mixed freely.
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The second record() in a row finds no data and writes nothing. paragraphEnd() puts byte 13 into
// the record and closes it, so 'd' starts a third one, which build() frames at the end.
TEST(Writer, RecordsAreFramedAndEmptyOnesLeftOut) {
  DocBuilder d;
  d.text("ab").record().record().text("c").paragraphEnd().text("d");
  EXPECT_EQ(d.build(), join({framed({'a', 'b'}), framed({'c', 13}), framed({'d'})}));
  EXPECT_EQ(wmwriter::recordOf({'x', 'y'}), framed({'x', 'y'}));
  EXPECT_EQ(DocBuilder().build(), Bytes{});
}

// With false the 13 is written but the record is not closed, so 'b' lands behind it in the same
// frame.
TEST(Writer, ParagraphEndCanKeepTheRecordOpen) {
  DocBuilder d;
  d.text("a").paragraphEnd(false).text("b");
  EXPECT_EQ(d.build(), framed({'a', 13, 'b'}));
}

TEST(Writer, BuildLeavesTheOpenRecordOpen) {
  DocBuilder d;
  d.text("ab").record().text("c");
  // The closed record takes 2 + 2 + 2 = 6 bytes, so the open one starts at offset 6.
  EXPECT_EQ(d.openRecordOffset(), 6u);
  EXPECT_EQ(d.openRecordDataSize(), 1u);
  const Bytes first = d.build();
  d.text("d");
  EXPECT_EQ(d.build(), join({framed({'a', 'b'}), framed({'c', 'd'})}));
  // The earlier result is a snapshot: it holds the open record as it stood then, without the 'd'
  // added later.
  EXPECT_EQ(first, join({framed({'a', 'b'}), framed({'c'})}));
}

TEST(Writer, TakenRecordsAreHandedOverOnceAndTheRestFollows) {
  DocBuilder d;
  d.text("ab").record().text("c");
  EXPECT_EQ(d.takeClosed(), framed({'a', 'b'}));
  EXPECT_EQ(d.takeClosed(), Bytes{});  // the open record is not closed by it
  EXPECT_EQ(d.openRecordOffset(), 6u);
  d.record().text("d");
  // Offsets keep counting the bytes already taken: 6 for the first record plus 5 for the one
  // holding 'c'.
  EXPECT_EQ(d.openRecordOffset(), 11u);
  EXPECT_EQ(d.build(), join({framed({'c'}), framed({'d'})}));
}

// The limit applies to the data alone; the largest record is 1531 + 4 = 1535 bytes in all. Adding
// too much does not throw, only closing or building does, and the failed build() leaves the data
// in place, so record() throws as well.
TEST(Writer, ARecordHoldsAtMost1531DataBytes) {
  DocBuilder full;
  full.bytes(Bytes(1531, 'x'));
  EXPECT_EQ(full.build().size(), 1535u);
  DocBuilder over;
  over.bytes(Bytes(1532, 'x'));
  EXPECT_THROW(over.build(), std::length_error);
  EXPECT_THROW(over.record(), std::length_error);
}

// One helper call and the unframed data it must produce; the name appears only in failure
// messages.
struct EscapeCase {
  const char* name;
  std::function<void(DocBuilder&)> put;
  Bytes data;
};

// An escape is 27, a count, the type and its parameters, where the count covers the type and the
// parameters: attr12Char gives 3 for 6, 1, 'q'. The stated length case writes 9 although only two
// bytes follow.
TEST(Writer, EscapesByType) {
  const EscapeCase cases[] = {
      {"attr4On", [](DocBuilder& d) { d.attr4On(); }, {27, 2, 4, 0}},
      {"attr4Off", [](DocBuilder& d) { d.attr4Off(); }, {27, 2, 5, 0}},
      {"attr12Char", [](DocBuilder& d) { d.attr12Char('q'); }, {27, 3, 6, 1, 'q'}},
      {"charAttrs", [](DocBuilder& d) { d.charAttrs(0x60, 'b'); }, {27, 3, 7, 0x60, 'b'}},
      {"shifted", [](DocBuilder& d) { d.shifted(9, "hi"); }, {27, 4, 8, 9, 'h', 'i'}},
      {"number", [](DocBuilder& d) { d.number(0x1234); }, {27, 3, 10, 0x12, 0x34}},
      {"lineEnd", [](DocBuilder& d) { d.lineEnd(); }, {27, 1, 3}},
      {"paraMode", [](DocBuilder& d) { d.paraMode(); }, {27, 3, 14, 0, 0}},
      {"indent", [](DocBuilder& d) { d.indent(7); }, {27, 3, 15, 0, 7}},
      {"embedded", [](DocBuilder& d) { d.embedded('z'); }, {27, 2, 16, 'z'}},
      {"any type",
       [](DocBuilder& d) {
         d.escape(40, {1, 2, 3});
       },
       {27, 4, 40, 1, 2, 3}},
      {"stated length", [](DocBuilder& d) { d.escapeWithLength(9, 7, {1}); }, {27, 9, 7, 1}},
      {"control bytes", [](DocBuilder& d) { d.tab().decimalTab().softEnd(); }, {9, 8, 4}},
  };
  // A fresh builder per case keeps one helper's bytes out of the next comparison.
  for (const EscapeCase& c : cases) {
    DocBuilder d;
    c.put(d);
    EXPECT_EQ(d.build(), framed(c.data)) << c.name;
  }
}

// The escape 27, 1, 11 is the last thing in its record; the text after it opens a new one without
// a call to record().
TEST(Writer, ArmingASoftEndEndsTheRecord) {
  DocBuilder d;
  d.text("a").armSoftEnd().text("b");
  EXPECT_EQ(d.build(), join({framed({'a', 27, 1, 11}), framed({'b'})}));
}

struct SubRecordCase {
  const char* name;
  Format format;
  Bytes body;
};

// List kinds hold the kind, a count and big-endian 16-bit values, so tabs 5 and 0x0102 become 1,
// 2, 0, 5, 1, 2. tabCount() states a count of its own, here 9 for one column, and raw() adds
// nothing around its bytes.
TEST(Writer, FormatRecordsWithEverySubRecordKind) {
  const SubRecordCase cases[] = {
      {"tabs", Format().tabs({5, 0x0102}), {1, 2, 0, 5, 1, 2}},
      {"tab count", Format().tabCount(9, {5}), {1, 9, 0, 5}},
      {"margins", Format().margins({5, 60}), {2, 2, 0, 5, 0, 60}},
      {"line spacing", Format().lineSpacing(2), {3, 0, 0, 2}},
      {"skipped 4", Format().skipped(4, {7}), {4, 1, 0, 7}},
      {"lines per page", Format().linesPerPage(), {5, 0, 0, 66}},
      {"skipped 6", Format().skipped(6, {}), {6, 0}},
      {"align chars", Format().alignChars({'.', ','}), {7, 2, 0, '.', 0, ','}},
      {"half-line spacing", Format().halfLineSpacing(3), {8, 0, 0, 3}},
      {"superscript", Format().superscript(), {9, 0, 0, 0, 0, 0}},
      {"header", Format().header("Hi"), {10, 0, 0, 0, 0, 0, 2, 'H', 'i'}},
      {"skipped 0", Format().skipped(0, {1, 2}), {0, 2, 0, 1, 0, 2}},
      {"skipped 11", Format().skipped(11, {3}), {11, 1, 0, 3}},
      {"raw", Format().raw({0xEE, 0xFF}), {0xEE, 0xFF}},
      {"in order", Format().lineSpacing(1).tabs({4}), {3, 0, 0, 1, 1, 1, 0, 4}},
  };
  for (const SubRecordCase& c : cases) {
    EXPECT_EQ(c.format.bytes(), c.body) << c.name;
    DocBuilder d;
    d.format(c.format);
    // Each body follows the same five-byte start, whose second byte is 0 when format() is given no
    // length byte.
    EXPECT_EQ(d.build(), framed(join({{27, 0, 2, 0, 0}, c.body}))) << c.name;
  }
}

// format() closes the record before it and its own, so neither neighbour shares its frame. The 6
// replaces only the escape's length byte; the frame length is still computed.
TEST(Writer, AFormatRecordStandsAloneWithTheLengthByteGiven) {
  DocBuilder d;
  d.text("a").format(Format().lineSpacing(1), 6).text("b");
  EXPECT_EQ(d.build(), join({framed({'a'}), framed({27, 6, 2, 0, 0, 3, 0, 0, 1}), framed({'b'})}));
}

// The stated length replaces just the two leading bytes, while data and closing zeros stay as
// usual. It also makes an empty record appear, as 0, 1, 0, 0, where one would otherwise be left
// out.
TEST(Writer, BrokenLengthsOnRequest) {
  DocBuilder d;
  d.text("ab").lyingLength(0x0203).record().lyingLength(1);
  EXPECT_EQ(d.build(), (Bytes{2, 3, 'a', 'b', 0, 0, 0, 1, 0, 0}));
}

// The open record is closed first, then the bytes go out with neither length nor closing zeros,
// and 'b' begins a new record.
TEST(Writer, RawBytesStandOutsideAnyRecord) {
  DocBuilder d;
  d.text("a").rawBytes({0xFF, 0xFE}).text("b");
  EXPECT_EQ(d.build(), join({framed({'a'}), {0xFF, 0xFE}, framed({'b'})}));
}

}  // namespace
