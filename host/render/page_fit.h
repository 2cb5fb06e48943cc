// The page a document is printed on: portrait Letter with the type at
// 12 pt (ten characters an inch, so a column of 144 twips is one character)
// unless the document's widest line does not fit it; then landscape, then
// ever smaller type, in the steps of kPageSteps, until it does. The
// OpenDocument and PDF outputs both ask here; the widest line of a document
// model is measured here too.
#pragma once

#include <cstdint>
#include <span>

#include "host/model/document_model.h"
#include "host/render/text_layout.h"

namespace wmhost {

struct PageSetup {
  double width = 612;      // points
  double height = 792;     // points
  double fontSize = 12;    // points; a character cell is 0.6 of it wide
  double cell = 7.2;       // points a column takes
  double lineHeight = 12;  // points a line of single spacing takes
  double marginY = 72;     // points above the first line and below the last
  bool landscape = false;
};

// Portrait 12 pt, landscape 12 pt, landscape 10 pt, landscape 8 pt,
// landscape 6 pt: the first that holds the widest line with a quarter inch
// to spare at the right edge; the last for anything wider.
PageSetup choosePage(int32_t widestColumns);
std::span<const PageSetup> pageSteps();

// Columns a page holds: its width less the quarter inch, in cells.
int32_t columnsOn(const PageSetup& page);

// The column the paragraph's widest line ends at, as the grid of columns
// lays it out: a line that would run past the right margin counts as
// reaching it, since it wraps there; one in a paragraph too narrow to wrap
// runs on. 0 for a paragraph that shows nothing.
int32_t widestColumn(const Paragraph& p, ParagraphColumns& scratch);

// Measures a whole document, a paragraph at a time.
class WidestLine : public ParagraphSink {
 public:
  void paragraph(const Paragraph& p) override;
  int32_t widest() const { return widest_; }

 private:
  ParagraphColumns cols_;
  int32_t widest_ = 0;
};

}  // namespace wmhost
