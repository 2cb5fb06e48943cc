// The page every paged format prints a document on (PDF, OpenDocument, and
// HTML's print style): US Letter, the type at 12 pt (ten characters an inch,
// so a column of 144 twips is one character), and the document's columns
// counted from the paper's left edge, as a typist counts them: column 1
// (position 0) stands at the edge, a left margin of 10 an inch less a column
// in. A line may come no nearer to either edge than a quarter inch: a
// document whose text starts nearer is moved right as a whole, and one whose
// widest line does not fit upright goes on Letter's side, then in ever
// smaller type, in the steps of pageSteps(), until it does.
//
// The renderers measure the document's lines (PageMeter), ask choosePage
// once, and place everything by the answer.
#pragma once

#include <cstdint>
#include <span>

#include "host/model/document_model.h"
#include "host/render/text_layout.h"

namespace wmhost {

// Where a document's lines stand on its grid of columns (column 0 is
// position 0).
struct PageExtent {
  int32_t leftColumn = 0;   // where the leftmost line starts; a set-off line's bar included
  int32_t rightColumn = 0;  // where the widest line ends
  // The widest right margin of a paragraph that shows anything: where an
  // editor may go on typing, though no line reaches it.
  int32_t marginColumn = 64;
};

struct PageSetup {
  double width = 612;      // points
  double height = 792;     // points
  double fontSize = 12;    // points; a character cell is 0.6 of it wide
  double cell = 7.2;       // points a column takes
  double lineHeight = 12;  // points a line of single spacing takes
  double marginY = 72;     // points above the first line and below the last
  bool landscape = false;
  double originX = 0;  // points from the paper's left edge to column 0
  // The text area, in points from the paper's left edge: from where the
  // leftmost line starts to the widest line's end or the widest right margin,
  // whichever is further, but a quarter inch short of the edge.
  double textLeft = 0;
  double textRight = 460.8;
};

// The first page step that holds the extent, placed for it.
PageSetup choosePage(const PageExtent& extent);

// The steps: upright at 12 pt, on its side at 12, 10, 8 and 6 pt; the last
// one takes anything wider (its widest lines run past the text area).
std::span<const PageSetup> pageSteps();

// The lines of single spacing a page holds between its margins.
int32_t linesPerPage(const PageSetup& page);
// The most that any page step holds.
int32_t mostLinesPerPage();

// Points from the paper's left edge to the left of `column`.
inline double columnX(const PageSetup& page, double column) { return page.originX + column * page.cell; }

// The column the paragraph's widest line ends at, as the grid of columns
// lays it out (`cols` from layoutColumns): a line that would run past the
// right margin counts as reaching it, since it wraps there, unless a word
// is longer than the line, which runs past; a line of a paragraph too narrow
// to wrap runs on. 0 for a paragraph that shows nothing.
int32_t widestColumn(const Paragraph& p, const ParagraphColumns& cols);

// Measures a document a paragraph at a time. A document that shows nothing
// measures as an empty page under the reader's first layout.
class PageMeter : public ParagraphSink {
 public:
  void paragraph(const Paragraph& p) override;
  // The same for a paragraph already laid out.
  void add(const Paragraph& p, const ParagraphColumns& cols);
  PageExtent extent() const;

 private:
  ParagraphColumns cols_;
  bool any_ = false;
  PageExtent extent_;
};

}  // namespace wmhost
