// The text renderer over model paragraphs built by hand: wrapping with and
// without tabs, tab stops and decimal alignment, line spacing and set-off
// lines, each case with the exact output expected.
#include <gtest/gtest.h>

#include <sstream>

#include "host/render/presentation.h"
#include "host/render/renderer.h"
#include "host/render/text_layout.h"
#include "testkit/random_document.h"

using namespace wmhost;

namespace {

// Tests state stops and margins in columns, while the model holds twips; this factor converts
// between the two. paragraph() multiplies by it, and the table test divides the margins by it
// again before it counts columns.
constexpr int32_t kCol = kTwipsPerColumn;

// The aggregate is filled by position: kind, text, attributes, special code, mode. A text item
// leaves the code at 0 and a special item leaves the text empty, so a change in the order of
// Item's fields must be carried through these helpers.
Item text(const std::string& t, int32_t mode = VW_PARA_MODE_NORMAL) {
  return Item{Item::Text, t, 0, 0, mode};
}
Item special(int32_t code, int32_t mode = VW_PARA_MODE_NORMAL) {
  return Item{Item::Special, {}, 0, code, mode};
}
Item raised(const std::string& t) { return Item{Item::Text, t, kRaisedAttribute, 0, VW_PARA_MODE_NORMAL}; }
Item lowered(const std::string& t) { return Item{Item::Text, t, kLoweredAttribute, 0, VW_PARA_MODE_NORMAL}; }
Item tab() { return special(VW_SPECIAL_TAB); }
Item lineBreak(int32_t mode = VW_PARA_MODE_NORMAL) { return special(VW_SPECIAL_ESC3, mode); }

TabStop plain(int32_t column) { return TabStop{static_cast<uint32_t>(column * kCol), VW_TAB_PLAIN, 0, 32}; }
TabStop dot(int32_t column) { return TabStop{static_cast<uint32_t>(column * kCol), VW_TAB_ALIGNED, '.', 32}; }

// Both margins are columns counted from the start of the line, so right is not a width: {2, 18}
// leaves 16 columns for text. Spacing is already in twips, and a case that gives two values, such
// as {4, 24}, keeps the default of one line.
struct Margins {
  int32_t left = 0;
  int32_t right = 20;
  int32_t spacing = kTwipsPerLine;
};

Paragraph paragraph(std::vector<Item> items, std::vector<TabStop> tabs = {}, Margins m = {}) {
  Paragraph p;
  p.items = std::move(items);
  p.layout.tabs = std::move(tabs);
  p.layout.leftMargin = m.left * kCol;
  p.layout.rightMargin = m.right * kCol;
  p.layout.lineSpacing = m.spacing;
  return p;
}

// One renderer takes all the paragraphs, so a case can show how one paragraph's spacing or bar
// affects the next. end() must come before the string is read, or anything the renderer writes at
// the end would be missing from the comparison.
std::string render(const std::vector<Paragraph>& ps, bool color = false) {
  std::ostringstream out;
  auto r = makeTextRenderer(out, color);
  for (const Paragraph& p : ps) r->paragraph(p);
  r->end();
  return out.str();
}

// Columns of a line of output: one per UTF-8 character.
size_t columnsOf(const std::string& line) {
  size_t n = 0;
  for (unsigned char c : line) n += (c & 0xc0) != 0x80;
  return n;
}

// No line may pass the right margin unless it is one word (after its margin
// or bar) that is longer than the whole line. A set-off line in a margin
// narrower than its bar moves right by the difference.
void expectWithinMargin(const std::string& out, int32_t left, int32_t right, const std::string& what) {
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const bool bar = line.find("\u2502") != std::string::npos;
    // The bar and its space need two columns. With a left margin of 1 the text starts one column
    // further right, so a right margin of 20 allows 21 columns on a line with a bar; from a left
    // margin of 2 on, nothing moves.
    const int32_t moved = bar && left < 2 ? 2 - left : 0;
    if (columnsOf(line) <= static_cast<size_t>(right + moved)) continue;
    // The search set holds the three bytes of the bar and the space, not two characters. It may
    // therefore also strip a leading byte of another character, which does not matter here, as the
    // rest is searched for spaces alone.
    const size_t first = line.find_first_not_of(" \u2502");
    const std::string words = first == std::string::npos ? "" : line.substr(first);
    EXPECT_EQ(words.find(' '), std::string::npos)
        << what << ": the line '" << line << "' passes column " << right;
  }
}

TEST(TextRender, LaysOutEachCaseAsExpected) {
  // With stops at 4, 10 and 16, "ab", "cd", "ef" and "g" start at columns 0, 4, 10 and 16. After a
  // wrap the count starts again: "ijklmn" ends at column 6, so the next tab goes to 10, not to 16.
  const std::vector<TabStop> stops = {plain(4), plain(10), plain(16)};
  // For the decimal stops, the dot itself stands at the stop's column: with a stop at 6, "1.5"
  // starts at 5 and "10.125" at 4. Text without a dot ends at the stop, so the "3" under a stop at
  // 14 stands in column 13.
  struct Case {
    const char* what;
    std::vector<Paragraph> ps;
    const char* expected;
  } cases[] = {
      {"prose after a tab wraps at the margin",
       {paragraph({tab(), text("Thank you for your order of the twelfth.")}, stops)},
       "    Thank you for\n"
       "your order of the\n"
       "twelfth.\n"},
      {"a tab row that fits keeps its columns",
       {paragraph({text("ab"), tab(), text("cd"), tab(), text("ef"), tab(), text("g")}, stops)},
       "ab  cd    ef    g\n"},
      {"a tab row that does not fit wraps at a word; its next tab counts from the new line",
       {paragraph({text("ab"), tab(), text("cd"), tab(), text("efgh ijklmn"), tab(), text("mn")}, stops)},
       "ab  cd    efgh\n"
       "ijklmn    mn\n"},
      {"a tab with no stop before the right margin is one space",
       {paragraph({text("abcdefghijklmnopq"), tab(), text("r")}, stops)},
       "abcdefghijklmnopq r\n"},
      {"a stop past the right margin is no stop",
       {paragraph({text("ab"), tab(), text("cd")}, {plain(30)})},
       "ab cd\n"},
      {"decimal stops align on the dot",
       {paragraph({text("a"), tab(), text("1.5"), tab(), text("22.25")}, {dot(6), dot(14)}),
        paragraph({text("b"), tab(), text("10.125"), tab(), text("3")}, {dot(6), dot(14)})},
       "a    1.5    22.25\n"
       "b   10.125   3\n"},
      {"a word longer than the line stands alone",
       {paragraph({text("a"), tab(), text("abcdefghijklmnopqrstuvwxyz end")}, stops)},
       "a\n"
       "abcdefghijklmnopqrstuvwxyz\n"
       "end\n"},
      {"line spacing 1.5 shows as single spacing",
       {paragraph({text("one two three four five six")}, {}, {0, 20, 360}), paragraph({text("next")})},
       "one two three four\n"
       "five six\n"
       "next\n"},
      {"double spacing: an empty line after each line",
       {paragraph({text("one two three four five six")}, {}, {0, 20, 480}), paragraph({text("next")})},
       "one two three four\n"
       "\n"
       "five six\n"
       "\n"
       "next\n"},
      {"set off from the middle: the bar on those lines alone, in the margin",
       {paragraph({text("plain words"), lineBreak(), text("set off words", VW_PARA_MODE_SPECIAL),
                   lineBreak(VW_PARA_MODE_SPECIAL), text("plain again")},
                  {}, {4, 24})},
       "    plain words\n"
       "  \u2502 set off words\n"
       "    plain again\n"},
      {"set off in a margin narrower than the bar: the text moves",
       {paragraph({text("quoted", VW_PARA_MODE_SPECIAL)}, {}, {1, 20}),
        paragraph({text("plain")}, {}, {1, 20})},
       "\u2502 quoted\n"
       " plain\n"},
      {"set off after a wrap: every wrapped line of it carries the bar",
       {paragraph({text("abc "), text("one two three four five", VW_PARA_MODE_SPECIAL)}, {}, {2, 18})},
       "\u2502 abc one two\n"
       "\u2502 three four five\n"},
      {"raised and lowered runs are marked: their own characters, else ^( ) and _( )",
       {paragraph({text("1921"), raised("2"), text(" H"), lowered("2"), text("O x"), raised("th"), text(" y"),
                   lowered("ab"), text(" z"), raised("1 (2)")},
                  {}, {0, 40})},
       "1921\u00b2 H\u2082O x^(th) y_(ab) z\u00b9 \u207d\u00b2\u207e\n"},
      {"a decimal stop aligns a marked run's dot where the text shows it",
       {paragraph({text("a"), tab(), text("12.5")}, {dot(8)}),
        paragraph({text("b"), tab(), raised("x.5")}, {dot(8)}),
        paragraph({text("c"), tab(), text("7"), raised("2"), text(".25")}, {dot(8)})},
       "a     12.5\n"
       "b    ^(x.5)\n"
       "c     7\u00b2.25\n"},
      {"a marked run wraps as text does",
       {paragraph({text("one two three"), raised("ab cd"), text(" four five")}, {}, {0, 16})},
       "one two\n"
       "three^(ab cd)\n"
       "four five\n"},
      {"set off on a tabbed line laid out again",
       {paragraph({text("ab"), special(VW_SPECIAL_TAB, VW_PARA_MODE_SPECIAL),
                   text("cd efgh ijkl mnop", VW_PARA_MODE_SPECIAL)},
                  stops, {2, 20})},
       "\u2502 ab      cd efgh\n"
       "\u2502 ijkl mnop\n"},
  };
  for (const Case& c : cases) {
    const std::string out = render(c.ps);
    EXPECT_EQ(out, c.expected) << c.what;
    // The first paragraph's margins are applied to the output of the whole case. Paragraphs put
    // together in one case must therefore have the same left and right margins.
    expectWithinMargin(out, c.ps[0].layout.leftMargin / kCol, c.ps[0].layout.rightMargin / kCol, c.what);
  }
}

// Paragraphs of random words, tabs, line breaks and modes under random stops
// and margins: no line passes its margin, and no word is lost or reordered.
TEST(TextRender, RandomParagraphsStayInsideTheirMargins) {
  // Counts the paragraphs so that a failure names the one to reproduce. It must go up at the end
  // of each pass, after the last check that prints it.
  int round = 0;
  for (const randomdoc::Paragraph& random : randomdoc::paragraphs(11, 400)) {
    std::vector<TabStop> stops;
    for (const randomdoc::Paragraph::Stop& s : random.stops)
      stops.push_back(s.aligned ? dot(s.column) : plain(s.column));
    const Margins m{random.leftMargin, random.rightMargin, kTwipsPerLine};
    std::vector<Item> items;
    std::string words;
    for (const randomdoc::Paragraph::Piece& piece : random.pieces) {
      if (piece.kind == randomdoc::Paragraph::Piece::kTab) {
        items.push_back(tab());
      } else if (piece.kind == randomdoc::Paragraph::Piece::kLineBreak) {
        // Tabs and line breaks keep the normal mode even between two set-off words. That gives
        // lines whose mode changes from item to item, the reason the later comparison leaves the
        // bars out.
        items.push_back(lineBreak());
      } else {
        items.push_back(text(piece.text, piece.setOff ? VW_PARA_MODE_SPECIAL : VW_PARA_MODE_NORMAL));
        items.back().attrs = piece.bold ? AttributeSet{1} << VW_ATTR_4 : 0;
        // A space is added after each piece, although two pieces with no tab or break between them
        // touch in the output. The final comparison has to allow for that.
        words += piece.text + " ";
      }
    }
    const std::string out = render({paragraph(items, stops, m)});
    // Colour adds its style codes and nothing else, and closes every one.
    std::string styled = render({paragraph(items, stops, m)}, true);
    std::istringstream styledLines(styled);
    for (std::string line; std::getline(styledLines, line);)
      if (line.find("\x1b[") != std::string::npos) {
        // The last escape on a line must be the reset, so no style runs on into the next line. A
        // line without escapes is not checked.
        EXPECT_EQ(line.substr(line.rfind("\x1b["), 4), "\x1b[0m") << "round " << round << ": " << line;
      }
    for (size_t at; (at = styled.find("\x1b[")) != std::string::npos;)
      styled.erase(at, styled.find('m', at) - at + 1);
    // Words and lines the same; the spaces between (and where a bar starts
    // on lines whose mode changes item by item) may differ, as the two take
    // different routes to wrap a line with tabs.
    const auto trimmed = [](const std::string& t) {
      // Rebuilds each line as its words with one space after each, and keeps the line ends. A bar
      // is read as a word of its own because a space follows it, and is dropped; a word that wraps
      // to a different line still shows as a difference.
      std::string r;
      std::istringstream in(t);
      for (std::string line; std::getline(in, line);) {
        std::istringstream lineWords(line);
        for (std::string w; lineWords >> w;)
          if (w != "\u2502") r += w + " ";
        r += "\n";
      }
      return r;
    };
    EXPECT_EQ(trimmed(styled), trimmed(out)) << "round " << round;
    expectWithinMargin(out, m.left, m.right, "round " + std::to_string(round));
    std::string got;
    std::istringstream in(out);
    for (std::string w; in >> w;)
      if (w != "\u2502") got += w + " ";
    std::string want;
    std::istringstream win(words);
    for (std::string w; win >> w;) want += w + " ";
    // Words that touch across a missing space run together in both.
    std::erase(got, ' ');
    // With every space gone, pieces "ab" and "cd" give "abcd" on both sides, whether or not they
    // touch in the output. The check finds lost, repeated or reordered characters, but not a word
    // broken in the wrong place.
    std::erase(want, ' ');
    EXPECT_EQ(got, want) << "round " << round;
    ++round;
  }
}

}  // namespace
