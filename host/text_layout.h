// Where the text of a paragraph falls on a grid of character cells, one
// column per 144 twips: the column a line starts at, and how many columns
// each tab spans to reach its stop. Text, HTML and Markdown share it.
#pragma once

#include <cstdint>
#include <vector>

#include "host/document_model.h"

namespace wmhost {

struct ParagraphColumns {
  int32_t startColumn = 0;         // left margin plus indent
  int32_t rightColumn = 64;        // right margin
  std::vector<int32_t> tabWidths;  // per item: columns a tab spans, 0 for other items
};

// Columns beyond this are taken as this one: a document cannot make a line
// of output tens of thousands of spaces wide with a far margin or tab stop.
constexpr int32_t kWidestColumn = 512;

// A tab moves to the first stop right of the current column; past the last
// stop it spans one column. At an aligned stop the text up to the next tab
// or line break is placed so that its first alignment character (or, if it
// has none, its end) stands at the stop.
ParagraphColumns layoutColumns(const Paragraph& p);
// The same into `out`, reusing its storage from the paragraph before.
void layoutColumns(const Paragraph& p, ParagraphColumns& out);

// Columns an item takes, tabs aside (a line break starts a new line).
int32_t itemColumns(const Item& item);

}  // namespace wmhost
