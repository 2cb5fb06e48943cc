/*
 * Measures lines in character columns and picks the first page setup, from upright 12 pt to
 * landscape 6 pt, that holds a given width. The width passed to choosePage must already include
 * any margin columns, since widestColumn knows only the paragraph's own layout.
 */
#include "host/render/page_fit.h"

#include <algorithm>
#include <iterator>

namespace wmhost {
namespace {

constexpr double kLetterShort = 612;
constexpr double kLetterLong = 792;
constexpr double kRightSpare = 18;  // a quarter inch

constexpr PageSetup step(bool landscape, double fontSize) {
  PageSetup p;
  p.landscape = landscape;
  p.width = landscape ? kLetterLong : kLetterShort;
  p.height = landscape ? kLetterShort : kLetterLong;
  p.fontSize = fontSize;
  p.cell = fontSize * 0.6;
  p.lineHeight = fontSize;
  p.marginY = 72 * fontSize / 12;
  return p;
}

constexpr PageSetup kSteps[] = {step(false, 12), step(true, 12), step(true, 10), step(true, 8),
                                step(true, 6)};

}  // namespace

std::span<const PageSetup> pageSteps() { return kSteps; }

int32_t columnsOn(const PageSetup& page) {
  // Rounds down, so a partial column doesn't count: upright at 12 pt, (612 - 18) / 7.2 = 82.5
  // gives 82.
  return static_cast<int32_t>((page.width - kRightSpare) / page.cell);
}

PageSetup choosePage(int32_t widestColumns) {
  for (const PageSetup& p : kSteps)
    if (widestColumns <= columnsOn(p)) return p;
  // Wider than the last step holds: its smallest type is used anyway.
  return kSteps[std::size(kSteps) - 1];
}

int32_t widestColumn(const Paragraph& p, ParagraphColumns& cols) {
  if (std::none_of(p.items.begin(), p.items.end(), isVisible)) return 0;
  layoutColumns(p, cols);
  // With too little room before the right column, only kWidestColumn caps the width.
  const int32_t limit =
      cols.rightColumn - cols.startColumn < kNarrowestWrap ? kWidestColumn : cols.rightColumn;
  int32_t widest = 0;
  int32_t column = cols.startColumn;
  for (size_t i = 0; i < p.items.size(); ++i) {
    const Item& item = p.items[i];
    if (item.kind == Item::Special && item.special == VW_SPECIAL_ESC3) {
      widest = std::max(widest, std::min(column, limit));
      column = cols.startColumn;
      continue;
    }
    column += itemColumns(item) + cols.tabWidths[i];
  }
  // No break ends the last line, so it is counted here.
  return std::max(widest, std::min(column, limit));
}

void WidestLine::paragraph(const Paragraph& p) { widest_ = std::max(widest_, widestColumn(p, cols_)); }

}  // namespace wmhost
