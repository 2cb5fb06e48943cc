#include "host/render/page_fit.h"

#include <algorithm>

#include "host/presentation.h"

namespace wmhost {

PageFit fitPage(int32_t widestColumn) {
  const auto fits = [widestColumn](const PageFit& page) {
    return kPageLeftInches + widestColumn * page.columnInches() <= page.widthInches - kPaperEdgeInches;
  };
  PageFit page;
  if (fits(page)) return page;
  page.widthInches = 11.0;
  page.heightInches = 8.5;
  page.landscape = true;
  for (double face = kLargestFacePoints; face >= kSmallestFacePoints; face -= 1.0) {
    page.facePoints = face;
    if (fits(page)) break;
  }
  page.scale = page.facePoints / kLargestFacePoints;
  return page;
}

int32_t widestColumn(const Paragraph& p, ParagraphColumns& cols) {
  if (std::none_of(p.items.begin(), p.items.end(), isVisible)) return 0;
  layoutColumns(p, cols);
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
  return std::max(widest, std::min(column, limit));
}

void WidestLine::paragraph(const Paragraph& p) { widest_ = std::max(widest_, widestColumn(p, cols_)); }

}  // namespace wmhost
