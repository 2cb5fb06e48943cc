// Where the text of a paragraph falls on a grid of character cells, one
// column per 144 twips: the column a line starts at, and how many columns
// each tab spans to reach its stop. Text, HTML and Markdown share it.
#pragma once

#include <cstdint>
#include <vector>

#include "host/model/document_model.h"

namespace wmhost {

struct ParagraphColumns {
  int32_t startColumn = 0;         // left margin plus indent
  int32_t rightColumn = 64;        // right margin
  std::vector<int32_t> tabWidths;  // per item: columns a tab spans, 0 for other items
  // Per item of a paragraph with tabs: the stop a tab reaches (its index in
  // the layout's list), kNoStop for a tab that reaches none. Empty when the
  // paragraph has no tab.
  std::vector<int32_t> tabStops;
};

constexpr int32_t kNoStop = -1;

// Columns beyond this are taken as this one: a document cannot make a line
// of output tens of thousands of spaces wide with a far margin or tab stop.
constexpr int32_t kWidestColumn = 512;

// Narrower than this between indent and right margin, wrapping would only
// scatter words: such lines run on, and their tabs may reach any stop.
constexpr int32_t kNarrowestWrap = 8;

// A tab moves to the first stop right of the current column and left of the
// right margin; with no such stop it spans one column. At an aligned stop
// the text up to the next tab or line break is placed so that its first
// alignment character (or, if it has none, its end) stands at the stop.
// These widths hold for a line that fits its margins.
ParagraphColumns layoutColumns(const Paragraph& p);
// The same into `out`, reusing its storage from the paragraph before.
void layoutColumns(const Paragraph& p, ParagraphColumns& out);
// Only the start and right columns, for a renderer that sizes its tabs as
// it goes (tabWidth from the column it has reached).
void layoutMargins(const Paragraph& p, ParagraphColumns& out);

// Columns an item takes, tabs aside (a line break starts a new line).
int32_t itemColumns(const Item& item);

// Whether the item shows anything: text other than spaces, a required
// space or hyphen.
bool isVisible(const Item& item);

// The items from `begin` to the next line break (or the end): answers where
// they end, and sets whether any of them shows something and whether any is
// set off.
size_t scanLine(const Paragraph& p, size_t begin, bool& visible, bool& setOff);

// The lines of a paragraph that show something, as blocks of lines of one
// mode: `line(begin, end, setOff, startsBlock)` for each line's items.
// Answers whether there was any.
template <typename Line>
bool forEachShownLine(const Paragraph& p, Line line) {
  bool open = false;
  bool openSetOff = false;
  for (size_t begin = 0; begin < p.items.size();) {
    bool visible = false;
    bool setOff = false;
    const size_t end = scanLine(p, begin, visible, setOff);
    if (visible) {
      line(begin, end, setOff, !open || setOff != openSetOff);
      open = true;
      openSetOff = setOff;
    }
    begin = end + 1;
  }
  return open;
}

// The column a tab's stop must lie left of: the right margin, or no limit
// on a line too narrow to wrap.
int32_t tabLimit(const ParagraphColumns& cols);

// Columns the tab at item `at` spans from `column`, its stop left of
// `limit`; `stop` (if given) is set to the stop's index or kNoStop. With
// `marksScripts` the text after the tab is measured as plain text without
// colour writes it (raised and lowered runs marked, host/render/presentation.h).
int32_t tabWidth(const Paragraph& p, size_t at, int32_t column, int32_t limit, int32_t* stop = nullptr,
                 bool marksScripts = false);

}  // namespace wmhost
