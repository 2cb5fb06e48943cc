// The one page rule of the paged formats (host/render/page_fit.h): which
// paper and face a document's lines get and where column 0 stands, and how
// a paragraph's lines are measured. The formats that take it are checked
// against each other through their real readers (scripts/stages/67-page).
#include "host/render/page_fit.h"

#include <gtest/gtest.h>

#include "host/render/presentation.h"

using wmhost::Item;
using wmhost::PageExtent;
using wmhost::Paragraph;

namespace {

// Upright at 12 pt while the widest line ends a quarter inch short of the
// paper's right edge (column 82), then on its side at 12, 10, 8 and 6 pt; a
// document whose text starts nearer than a quarter inch to the left edge is
// moved right as a whole, which costs it room at the right.
TEST(PageFit, TheFirstStepThatHoldsTheLinesPlacedForThem) {
  const struct {
    PageExtent extent;
    bool landscape;
    double face;
    double originX;
    double textLeft;
    double textRight;
  } cases[] = {
      {{9, 69, 69}, false, 12, 0, 64.8, 496.8},  // the ladder's 10..70
      {{9, 82, 82}, false, 12, 0, 64.8, 590.4},
      {{9, 83, 83}, true, 12, 0, 64.8, 597.6},
      {{9, 107, 107}, true, 12, 0, 64.8, 770.4},
      {{9, 108, 108}, true, 10, 0, 54, 648},
      {{9, 129, 129}, true, 10, 0, 54, 774},
      {{9, 130, 130}, true, 8, 0, 43.2, 624},
      {{9, 161, 161}, true, 8, 0, 43.2, 772.8},
      {{9, 162, 162}, true, 6, 0, 32.4, 583.2},
      // Wider than any step: the last, its text area a quarter inch short of the edge.
      {{9, 512, 512}, true, 6, 0, 32.4, 774},
      // Text at column 0 stands a quarter inch in; upright then holds 80 columns.
      {{0, 80, 80}, false, 12, 18, 18, 594},
      {{0, 81, 81}, true, 12, 18, 18, 601.2},
      {{1, 64, 64}, false, 12, 10.8, 18, 471.6},
      // A right margin past every line widens the text area, never the paper.
      {{9, 60, 200}, false, 12, 0, 64.8, 594},
      // A document that shows nothing: the reader's first layout.
      {PageExtent{}, false, 12, 18, 18, 478.8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.extent.leftColumn << ".." << c.extent.rightColumn << " margin "
                                    << c.extent.marginColumn);
    const wmhost::PageSetup page = wmhost::choosePage(c.extent);
    EXPECT_EQ(page.landscape, c.landscape);
    EXPECT_EQ(page.width, c.landscape ? 792 : 612);
    EXPECT_EQ(page.height, c.landscape ? 612 : 792);
    EXPECT_EQ(page.fontSize, c.face);
    EXPECT_DOUBLE_EQ(page.cell, c.face * 0.6);
    EXPECT_NEAR(page.originX, c.originX, 1e-9);
    EXPECT_NEAR(page.textLeft, c.textLeft, 1e-9);
    EXPECT_NEAR(page.textRight, c.textRight, 1e-9);
    EXPECT_NEAR(wmhost::columnX(page, c.extent.leftColumn), page.textLeft, 1e-9);
  }
}

Item text(std::string s, int32_t mode = VW_PARA_MODE_NORMAL) {
  return Item{Item::Text, std::move(s), 0, 0, mode};
}
Item special(int32_t code) { return Item{Item::Special, {}, 0, code, VW_PARA_MODE_NORMAL}; }

Paragraph paragraph(int32_t leftColumn, int32_t rightColumn, std::vector<Item> items) {
  Paragraph p;
  p.breakType = VW_BREAK_PARAGRAPH;
  p.layout.leftMargin = leftColumn * wmhost::kTwipsPerColumn;
  p.layout.rightMargin = rightColumn * wmhost::kTwipsPerColumn;
  p.items = std::move(items);
  return p;
}

// A line ends where its text does, or at the right margin where it wraps;
// what runs past the margin in every format counts where it ends.
TEST(PageFit, ALineEndsWhereItsTextDoesOrAtTheMarginItWrapsAt) {
  const std::string longWord(30, 'w');
  std::string prose;
  while (prose.size() < 200) prose += "words of prose ";
  const struct {
    const char* what;
    Paragraph p;
    int32_t widest;
  } cases[] = {
      {"a short line", paragraph(10, 70, {text("five.")}), 15},
      {"a line that wraps reaches the margin", paragraph(10, 70, {text(prose)}), 70},
      {"the widest of its lines", paragraph(0, 64, {text("ab"), special(VW_SPECIAL_ESC3), text("abcdef")}),
       6},
      {"spaces count", paragraph(0, 64, {text("ab   ")}), 5},
      {"a word longer than the line runs past the margin", paragraph(10, 30, {text("a " + longWord + " b")}),
       40},
      {"a word across runs",
       paragraph(10, 30, {text("a " + longWord.substr(0, 15)), text(longWord.substr(15))}), 40},
      {"a required space holds a word together",
       paragraph(10, 30, {text("a " + longWord.substr(0, 15)), special(VW_SPECIAL_BYTE7), text(longWord)}),
       56},
      {"a paragraph too narrow to wrap runs on", paragraph(10, 12, {text(longWord + " " + longWord)}), 71},
      {"only spaces show nothing", paragraph(10, 70, {text("   ")}), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(wmhost::widestColumn(c.p, wmhost::layoutColumns(c.p)), c.widest);
  }
}

// The document's extent: its leftmost line (a set-off line's bar two
// columns left of its text), widest line and widest right margin, of the
// paragraphs that show something.
TEST(PageFit, TheMeterTakesEveryParagraphThatShowsSomething) {
  wmhost::PageMeter meter;
  meter.paragraph(paragraph(2, 200, {text("   ")}));  // shows nothing
  meter.paragraph(paragraph(12, 70, {text("short")}));
  meter.paragraph(paragraph(10, 64, {text("also short")}));
  EXPECT_EQ(meter.extent().leftColumn, 10);
  EXPECT_EQ(meter.extent().rightColumn, 20);
  EXPECT_EQ(meter.extent().marginColumn, 70);
  meter.paragraph(paragraph(9, 64, {text("quoted", VW_PARA_MODE_SPECIAL)}));
  EXPECT_EQ(meter.extent().leftColumn, 7);
  meter.paragraph(paragraph(1, 64, {text("quoted", VW_PARA_MODE_SPECIAL)}));
  EXPECT_EQ(meter.extent().leftColumn, 0);
}

}  // namespace
