// Documents for hostile-input testing, built with the writer:
// the seed documents of the fuzz corpus (which the truncation and fault
// sweeps also read), and the crafted worst cases of the bounded-work test
// and benchmark, each built at a requested size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "format/codes.h"
#include "writer/doc_builder.h"

namespace hostile {

using wmwriter::Bytes;
using wmwriter::DocBuilder;
using wmwriter::Format;

struct NamedDocument {
  std::string name;
  Bytes bytes;
};

inline Bytes concat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Small documents that between them reach every byte of the dispatch table,
// every escape type and every format sub-record kind, and some that are
// broken on purpose.
inline std::vector<NamedDocument> seedDocuments() {
  std::vector<NamedDocument> docs;

  {
    DocBuilder d;
    d.format(Format().tabs({5, 10, 20}).margins({5, 60}).lineSpacing(1));
    d.text("Hello, world.").paragraphEnd();
    d.text("Second\tline\twith tabs.").paragraphEnd();
    docs.push_back({"plain", d.build()});
  }
  {
    DocBuilder d;
    d.format(Format().tabs({4, 12, 20}).alignChars({'.', ',', '.'}));
    d.text("Item").decimalTab().text("12.50").decimalTab().text("3,5").paragraphEnd();
    d.tab().text("x").decimalTab().text("1.0").tab().decimalTab().text("2").paragraphEnd();
    d.text("Again").decimalTab().text("9.99").paragraphEnd();
    d.format(Format().tabs({8}).alignChars({'.'}));
    d.decimalTab().text("7.5").lineEnd().decimalTab().text("8.5").paragraphEnd();
    docs.push_back({"decimal_tabs", d.build()});
  }
  {
    DocBuilder d;
    d.format(Format().tabs({6}));
    d.attr4On().text("bold").attr4Off().text(" plain ");
    d.charAttrs(0x40, 'a').charAttrs(0x60, 'b').text("z");
    d.shifted(3, "lo").shifted(9, "hi").shifted(7, "mid");
    d.attr12Char('q').number(0).number(256).number(32767).number(0x8000).number(0xFFFF);
    d.embedded('e').paragraphEnd();
    docs.push_back({"attributes", d.build()});
  }
  {
    DocBuilder d;
    d.format(Format().tabs({5}).margins({1, 70}));
    d.paraMode().indent(1).text("indented in paragraph mode").paragraphEnd();
    d.paraMode().text("mode then line end").lineEnd().text("after").paragraphEnd();
    d.indent(0).text("soft").armSoftEnd();
    d.text("ends here").softEnd().text("and goes on").softEnd().paragraphEnd();
    docs.push_back({"paragraphs", d.build()});
  }
  {
    DocBuilder d;
    d.format(Format()
                 .tabs({3, 6, 9})
                 .tabs({})
                 .margins({2, 50, 99})
                 .margins({})
                 .lineSpacing(2)
                 .halfLineSpacing(3)
                 .alignChars({'.', ','})
                 .skipped(4, {1, 2})
                 .skipped(6, {3})
                 .skipped(0, {})
                 .skipped(200, {7, 8})
                 .linesPerPage()
                 .superscript()
                 .header("Page header"));
    d.text("after every kind of sub-record").paragraphEnd();
    d.format(Format().tabs({1, 2}), 1);
    d.format(Format().tabs({1, 2}), 2);
    d.format(Format().tabCount(120, std::vector<uint16_t>(120, 7)));
    d.text("tail").paragraphEnd();
    docs.push_back({"format_kinds", d.build()});
  }
  {
    DocBuilder d;
    d.format(Format().tabs({4, 8}));
    for (uint8_t type : wmformat::kPassedOverTypes) d.escape(type, {1, 2});
    d.text("skipped").paragraphEnd();
    for (uint8_t type : wmformat::kRecordDroppingTypes) {
      d.text("dropped").escape(type, {1}).text("rest of record");
      d.record();
    }
    d.escape(0, {}).escape(12, {'A', 'B'}).escape(29, {}).escape(255, {}).text("x").paragraphEnd();
    docs.push_back({"escape_types", d.build()});
  }
  {
    DocBuilder d;
    d.format(Format().tabs({2, 4, 6, 8}).alignChars({'.', '.', '.', '.'}));
    for (int i = 0; i < 160; ++i) {
      d.text("Paragraph number ").number(static_cast<uint16_t>(i)).tab().text("with some text");
      d.decimalTab().text("1.25").paragraphEnd();
      if (i % 40 == 39) d.format(Format().tabs({static_cast<uint16_t>(3 + i / 40)}).margins({1, 60}));
    }
    docs.push_back({"long", d.build()});
  }
  {
    DocBuilder d;
    d.format(Format().tabs({5}));
    Bytes raw;
    for (uint8_t low : std::initializer_list<uint8_t>{0, 1, 2, 3, 4}) {
      for (uint8_t b : std::initializer_list<uint8_t>{'a', wmformat::kDecimalTab, wmformat::kTab,
                                                      wmformat::kParagraphEnd, wmformat::kSoftParagraphEnd})
        raw.insert(raw.end(), {0, low, b, 0, 0});
    }
    d.rawBytes(raw);
    d.text("length high bytes above 5").lyingLength(0x0907).record();
    d.text("normal").paragraphEnd();
    docs.push_back({"short_records", d.build()});
  }
  {
    DocBuilder d;
    d.format(Format().tabs({5, 9}));
    d.text("lying length").lyingLength(40).record();
    d.text("escape runs past its record").escape(wmformat::kEscShiftedRun, {3, 'a', 'b', 'c'});
    d.record();
    d.escapeWithLength(200, wmformat::kEscAttr12Char, {5, 'x'}).record();
    d.escapeWithLength(0, wmformat::kEscLineBreak, {}).text("zero length").paragraphEnd();
    d.format(Format().tabCount(255, {1, 2}).raw({wmformat::kSubMargins, 255}));
    d.text("after").byte(wmformat::kEscape);
    docs.push_back({"broken", d.build()});
  }
  {
    DocBuilder d;
    d.text("no format record here").paragraphEnd();
    d.attr4On()
        .number(2)
        .escapeWithLength(4, wmformat::kEscCharAttrs, {wmformat::kEscape, 3, 2})
        .paragraphEnd();
    docs.push_back({"not_wordmarc", d.build()});
  }
  {
    DocBuilder d;
    d.text("escapes before").escapeWithLength(0, 1, {}).escapeWithLength(1, 9, {});
    d.record();
    d.format(Format().tabs({5}));
    d.bytes({0, 1, 2, 3, 5, 6, 7, 10, 11, 12, 14, 127, 128, 255}).paragraphEnd();
    d.byte(wmformat::kByte11);
    d.record();
    docs.push_back({"bytes", d.build()});
  }
  {
    // Tab lists at a format record's end: empty before a last two-byte
    // sub-record, and counts that promise more values than the record holds.
    DocBuilder d;
    d.format(Format().tabs({4, 8}).alignChars({'.', '.'}));
    d.text("a").decimalTab().text("1.5").paragraphEnd();
    d.format(Format().tabs({5, 10}).raw({wmformat::kSubTabs, 0, wmformat::kSubTabs, 0}));
    d.text("AB").tab().text("c").paragraphEnd();
    d.format(Format().margins({2, 60}).raw({wmformat::kSubTabs, 0, wmformat::kSubAlignChars, 0}));
    d.text("CD").tab().paragraphEnd();
    d.format(Format().raw({wmformat::kSubTabs, 3, 0, 5}));
    d.text("EF").tab().paragraphEnd();
    d.format(Format().margins({2}).raw({wmformat::kSubTabs, 1}));
    d.text("GH").decimalTab().text("2.5").paragraphEnd();
    docs.push_back({"tab_lists_at_record_end", d.build()});
  }
  return docs;
}

// ------------------------------------------------------------------------
// Crafted worst cases: each builds a document of about `size` bytes whose
// contents are chosen to make the filter work as hard as it can per byte.

// Fills records of `unit` repeated until the document holds about `size`
// bytes; `unit` never straddles a record.
inline void fillRecords(DocBuilder& d, const Bytes& unit, size_t size, size_t maxData = 1531) {
  size_t total = d.build().size();
  while (total < size) {
    if (d.openRecordDataSize() + unit.size() > maxData) {
      d.record();
      total += 4;
    }
    d.bytes(unit);
    total += unit.size();
  }
  d.record();
}

// Builds `head` and then as many `units` as bring the document to about
// `size` bytes (the unit's size is measured once).
template <typename Head, typename Unit>
Bytes repeatToSize(size_t size, Head head, Unit unit) {
  DocBuilder one;
  head(one);
  const size_t base = one.build().size();
  unit(one);
  const size_t unitSize = one.build().size() - base;
  DocBuilder d;
  head(d);
  for (size_t total = base; total < size; total += unitSize) unit(d);
  return d.build();
}

// Lines of byte 8 and escape type 3 with no 13: every byte 8 after an
// escape type 3 starts a look-ahead that finds no 13.
inline Bytes decimalTabsWithoutLineEnd(size_t size) {
  DocBuilder d;
  d.format(Format().tabs({2, 4, 6, 8, 10}).alignChars({'.', '.', '.', '.', '.'}));
  fillRecords(
      d, {wmformat::kDecimalTab, wmformat::kDecimalTab, wmformat::kEscape, 1, wmformat::kEscLineBreak}, size);
  return d.build();
}

// Records of a decimal tab and an escape of type 3 (a line break without a
// paragraph end): every record starts a look-ahead that finds no 13.
inline Bytes decimalTabLineBreakRecords(size_t size) {
  DocBuilder d;
  d.format(Format().tabs({2, 4, 6, 8, 10}).alignChars({'.', '.', '.', '.', '.'}));
  fillRecords(d, {wmformat::kDecimalTab, wmformat::kEscape, 1, wmformat::kEscLineBreak}, size, 4);
  return d.build();
}

// Many soft paragraph ends; the host stops at every one of them, so every
// read runs the prologue with its tab re-read.
inline Bytes softParagraphEnds(size_t size) {
  return repeatToSize(
      size,
      [](DocBuilder& d) {
        d.format(Format().tabs({4, 8, 12}));
      },
      [](DocBuilder& d) {
        d.armSoftEnd();
        d.text("ab").softEnd().text("c").softEnd();
        d.record();
      });
}

// Format records whose counts are all 255: full lists that the prologue
// reads again at every stop, and counts with no body behind them that run
// on into the following records; the last one skips a header of 32767
// bytes, past the end of the data.
inline Bytes maximalCounts(size_t size) {
  Bytes body = repeatToSize(
      size, [](DocBuilder&) {},
      [](DocBuilder& d) {
        d.format(
            Format().tabCount(255, std::vector<uint16_t>(255, 9)).alignChars(std::vector<uint8_t>(255, '.')));
        d.text("x").decimalTab().text("1.5").paragraphEnd();
        d.format(Format().raw({wmformat::kSubMargins, 255, 4, 255, 6, 255, wmformat::kSubAlignChars, 255}));
        for (int i = 0; i < 40; ++i) d.text("filler").tab().paragraphEnd();
      });
  DocBuilder tail;
  tail.format(Format().raw({wmformat::kSubHeader, 0, 0, 0, 0, 0x7F, 0xFF}));
  return concat(body, tail.build());
}

// One tab list at the start and many short paragraphs: with a stop at
// every break, every read goes back to the list, further and further
// behind the reading position.
inline Bytes tabListFarBehind(size_t size) {
  return repeatToSize(
      size, [](DocBuilder& d) { d.format(Format().tabCount(100, std::vector<uint16_t>(100, 3))); },
      [](DocBuilder& d) { d.text("p").tab().paragraphEnd(); });
}

// Records whose length field is below 5: each is read as one data byte and
// a trailer.
inline Bytes shortRecords(size_t size) {
  DocBuilder d;
  d.format(Format().tabs({2, 4}).alignChars({'.', '.'}));
  Bytes raw;
  const uint8_t data[] = {wmformat::kDecimalTab,   'a',
                          wmformat::kTab,          wmformat::kDecimalTab,
                          wmformat::kParagraphEnd, wmformat::kSoftParagraphEnd};
  for (size_t i = 0; raw.size() < size; ++i)
    raw.insert(raw.end(), {0, static_cast<uint8_t>(i % 5), data[i % 6], 0, 0});
  d.rawBytes(raw);
  return d.build();
}

// ------------------------------------------------------------------------
// Floods for a host that keeps a paragraph's items: one paragraph of about
// `size` bytes, every byte of it the same special character.

struct Flood {
  const char* name;
  Bytes unit;  // the bytes of one special character
};

inline const std::vector<Flood>& floods() {
  static const std::vector<Flood> all = {
      {"tabs", {wmformat::kTab}},
      {"required_spaces", {wmformat::kRequiredSpace}},
      {"line_breaks", {wmformat::kEscape, 1, wmformat::kEscLineBreak}},
  };
  return all;
}

// The document of `head` followed by full records of `unit` repeated until
// it holds `size` bytes: one record, copied as bytes, so that it is quick to
// build even under valgrind.
inline Bytes recordsToSize(const DocBuilder& head, const Bytes& unit, size_t size) {
  Bytes doc = head.build();
  DocBuilder one;
  for (size_t n = 0; n + unit.size() <= 1531; n += unit.size()) one.bytes(unit);
  const Bytes record = one.build();
  while (doc.size() < size) doc.insert(doc.end(), record.begin(), record.end());
  return doc;
}

inline Bytes floodDocument(const Flood& flood, size_t size) {
  DocBuilder head;
  head.format(Format().margins({4, 60}).tabs({20, 30}));
  return recordsToSize(head, flood.unit, size);
}

// A paragraph per two bytes, each one required hyphen (0d 06 repeated),
// under 100 stops and far margins: the most output per byte for most
// formats.
inline Bytes hyphenParagraphs(size_t size) {
  std::vector<uint16_t> columns;
  for (uint16_t c = 0; c < 100; ++c) columns.push_back(static_cast<uint16_t>(10 + 5 * c));
  DocBuilder head;
  head.format(Format().margins({60000, 60010}).tabs(columns));
  return recordsToSize(head, {13, 6}, size);
}

struct WorstCase {
  const char* name;
  Bytes (*build)(size_t size);
  bool stopAtEveryBreak;
};

inline const std::vector<WorstCase>& worstCases() {
  static const std::vector<WorstCase> cases = {
      {"decimal_tabs_without_line_end", decimalTabsWithoutLineEnd, false},
      {"decimal_tab_line_break_records", decimalTabLineBreakRecords, false},
      {"stop_at_every_soft_end", softParagraphEnds, true},
      {"format_records_maximal_counts", maximalCounts, true},
      {"tab_list_reread_at_every_stop", tabListFarBehind, true},
      {"records_shorter_than_5", shortRecords, true},
  };
  return cases;
}

}  // namespace hostile
