#include "host/render/page_fit.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace wmhost {
namespace {

constexpr double kLetterShort = 612;
constexpr double kLetterLong = 792;
constexpr double kEdge = 18;              // a quarter inch
constexpr double kNarrowestText = 36;     // half an inch
constexpr int32_t kSetOffBarColumns = 2;  // the bar and its space, left of the text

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

// The step placed for the extent: moved right so that its leftmost line
// stands a quarter inch in at least.
PageSetup placed(PageSetup page, const PageExtent& e) {
  page.originX = std::max(0.0, kEdge - e.leftColumn * page.cell);
  const double last = page.width - kEdge;
  page.textLeft = std::min(columnX(page, e.leftColumn), last - kNarrowestText);
  page.textRight = std::min(columnX(page, std::max(e.rightColumn, e.marginColumn)), last);
  page.textRight = std::max(page.textRight, std::min(page.textLeft + kNarrowestText, last));
  return page;
}

bool isLineBreak(const Item& item) { return item.kind == Item::Special && item.special == VW_SPECIAL_ESC3; }

// Follows the runs of characters between spaces across a paragraph's text
// items: the longest so far, and the one still open at the last item's end.
// Only a run longer than `least` matters, so inside an item the search
// steps from word to word a window of `least` columns at a time.
class WordRuns {
 public:
  explicit WordRuns(int32_t least) : least_(static_cast<size_t>(std::max(least, 0))) {}
  void text(std::string_view t) {
    const size_t first = t.find(' ');
    if (first == std::string_view::npos) {
      grow(t.size());
      return;
    }
    grow(first);
    // A word starts at `at`; one longer than the window holds no space in it.
    for (size_t at = first + 1; t.size() - at > least_;) {
      const size_t space = t.substr(at, least_ + 1).rfind(' ');
      if (space != std::string_view::npos) {
        at += space + 1;
        continue;
      }
      const size_t end = std::min(t.find(' ', at), t.size());
      open_ = 0;
      grow(end - at);
      at = end + 1;
      if (at >= t.size()) break;
    }
    open_ = 0;
    grow(t.size() - t.rfind(' ') - 1);
  }
  void character() { grow(1); }
  void breakHere() { open_ = 0; }
  int32_t longest() const { return static_cast<int32_t>(std::min<size_t>(longest_, kWidestColumn)); }

 private:
  void grow(size_t columns) {
    open_ += columns;
    longest_ = std::max(longest_, open_);
  }
  size_t least_;
  size_t open_ = 0;
  size_t longest_ = 0;
};

}  // namespace

std::span<const PageSetup> pageSteps() { return kSteps; }

PageSetup choosePage(const PageExtent& extent) {
  for (const PageSetup& p : kSteps) {
    const PageSetup page = placed(p, extent);
    if (columnX(page, extent.rightColumn) <= page.width - kEdge) return page;
  }
  return placed(kSteps[std::size(kSteps) - 1], extent);
}

int32_t linesPerPage(const PageSetup& page) {
  return std::max(1, static_cast<int32_t>((page.height - 2 * page.marginY) / page.lineHeight));
}

int32_t mostLinesPerPage() {
  int32_t most = 1;
  for (const PageSetup& p : kSteps) most = std::max(most, linesPerPage(p));
  return most;
}

int32_t widestColumn(const Paragraph& p, const ParagraphColumns& cols) {
  const bool wraps = cols.rightColumn - cols.startColumn >= kNarrowestWrap;
  const int32_t limit = wraps ? cols.rightColumn : kWidestColumn;
  WordRuns words(limit - cols.startColumn);
  bool shows = false;
  int32_t widest = 0;
  int32_t column = cols.startColumn;
  for (size_t i = 0; i < p.items.size(); ++i) {
    const Item& item = p.items[i];
    shows = shows || isVisible(item);
    if (isLineBreak(item)) {
      widest = std::max(widest, std::min(column, limit));
      column = cols.startColumn;
      words.breakHere();
      continue;
    }
    if (item.kind == Item::Text)
      words.text(item.text);
    else if (item.special == VW_SPECIAL_TAB)
      words.breakHere();
    else if (itemColumns(item) != 0)
      words.character();  // a required space or hyphen holds its word together
    column += itemColumns(item) + cols.tabWidths[i];
  }
  if (!shows) return 0;
  widest = std::max(widest, std::min(column, limit));
  // A word longer than the line starts a line of its own and runs past the
  // margin.
  if (wraps) widest = std::max(widest, std::min(cols.startColumn + words.longest(), kWidestColumn));
  return widest;
}

void PageMeter::paragraph(const Paragraph& p) {
  layoutColumns(p, cols_);
  add(p, cols_);
}

void PageMeter::add(const Paragraph& p, const ParagraphColumns& cols) {
  const int32_t widest = widestColumn(p, cols);
  if (widest == 0) return;  // it shows nothing
  bool setOff = false;
  for (const Item& item : p.items) setOff = setOff || (isSetOff(item) && isVisible(item));
  const int32_t left = std::max(0, cols.startColumn - (setOff ? kSetOffBarColumns : 0));
  if (!any_) {
    extent_ = {left, widest, cols.rightColumn};
    any_ = true;
    return;
  }
  extent_.leftColumn = std::min(extent_.leftColumn, left);
  extent_.rightColumn = std::max(extent_.rightColumn, widest);
  extent_.marginColumn = std::max(extent_.marginColumn, cols.rightColumn);
}

PageExtent PageMeter::extent() const { return extent_; }

}  // namespace wmhost
