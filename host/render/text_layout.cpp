/*
 * Turns a paragraph's margins, indent and tabs, given in twips, into whole character columns.
 * layoutColumns sets the margins first, then walks the items with a running column and asks
 * tabWidth for the width of each tab, which depends on the text before it and, at an aligned stop,
 * on the text after it. The remaining functions tell which items show something and where a line
 * ends.
 */
#include "host/render/text_layout.h"

#include <algorithm>
#include <cstring>

#include "host/render/presentation.h"

namespace wmhost {

// Text counts one column per byte. Tabs and line breaks count 0 here, because their effect depends
// on the column and the walking code handles them itself.
int32_t itemColumns(const Item& item) {
  if (item.kind == Item::Text) return static_cast<int32_t>(item.text.size());
  switch (item.special) {
    case VW_SPECIAL_BYTE7:
    case VW_SPECIAL_BYTE6: return 1;
    default: return 0;
  }
}

namespace {

bool endsLine(const Item& item) { return item.kind == Item::Special && item.special == VW_SPECIAL_ESC3; }

bool endsSegment(const Item& item) {
  return item.kind == Item::Special && (item.special == VW_SPECIAL_TAB || item.special == VW_SPECIAL_ESC3);
}

// Columns from the start of the text after tab `at` to its first `align`
// character, or to its end.
int32_t columnsBeforeAlign(const Paragraph& p, size_t at, uint16_t align, bool marksScripts) {
  // Without an alignment character the whole segment counts, so its end lands on the stop. For
  // '.', "12.50" gives 2; a raised "a.b" written as "^(a.b)" gives 3.
  int32_t columns = 0;
  for (size_t i = at + 1; i < p.items.size() && !endsSegment(p.items[i]); ++i) {
    const Item& item = p.items[i];
    if (item.kind == Item::Text) {
      const std::string& t = item.text;
      // A raised or lowered run as markScript writes it: between "^(" and
      // ")", or in characters of its own, where no alignment character stands.
      int32_t lead = 0;
      int32_t trail = 0;
      bool searched = true;
      if (marksScripts && (item.attrs & (kRaisedAttribute | kLoweredAttribute)) != 0) {
        if (scriptHasCharacters(t, (item.attrs & kRaisedAttribute) != 0)) {
          searched = false;
        } else {
          lead = 2;
          trail = 1;
        }
      }
      // memchr looks only at the low byte of what it is given, so without the range check an
      // alignment character of 0x12E would match '.' (0x2E).
      const void* hit = searched && align <= 0xff ? std::memchr(t.data(), align, t.size()) : nullptr;
      if (hit != nullptr)
        return columns + lead + static_cast<int32_t>(static_cast<const char*>(hit) - t.data());
      columns += lead + static_cast<int32_t>(t.size()) + trail;
    } else {
      columns += itemColumns(item);
    }
  }
  return columns;
}

}  // namespace

bool isVisible(const Item& item) {
  if (item.kind == Item::Text) return item.text.find_first_not_of(' ') != std::string::npos;
  return item.special == VW_SPECIAL_BYTE7 || item.special == VW_SPECIAL_BYTE6;
}

// Returns the index of the line break, or the item count at the end, so the next line begins one
// past the result. Both flags are reset and describe this line alone.
size_t scanLine(const Paragraph& p, size_t begin, bool& visible, bool& setOff) {
  visible = false;
  setOff = false;
  size_t i = begin;
  for (; i < p.items.size() && !endsLine(p.items[i]); ++i) {
    visible = visible || isVisible(p.items[i]);
    setOff = setOff || isSetOff(p.items[i]);
  }
  return i;
}

// In a very narrow paragraph the right margin does not limit the stops. The limit is then one past
// the widest column because tabWidth refuses a stop at the limit itself, and stops clamped to the
// widest column must still pass.
int32_t tabLimit(const ParagraphColumns& cols) {
  return cols.rightColumn - cols.startColumn < kNarrowestWrap ? kWidestColumn + 1 : cols.rightColumn;
}

int32_t tabWidth(const Paragraph& p, size_t at, int32_t column, int32_t limit, int32_t* reached,
                 bool marksScripts) {
  if (reached != nullptr) *reached = kNoStop;
  // No stop lies beyond the widest column; short of it, a stop is past
  // `column` when its position reaches the next column's, so the stops
  // before the tab are passed over with a compare each.
  if (column >= kWidestColumn) return 1;
  // From column 4 a stop must lie at 5 columns' worth of twips or more; one twip less is passed
  // over. This keeps a tab from reaching a stop in its own column.
  const uint32_t past =
      column < 0 ? 0 : static_cast<uint32_t>(column + 1) * static_cast<uint32_t>(kTwipsPerColumn);
  const TabStop* const stops = p.layout.tabs.data();
  const size_t count = p.layout.tabs.size();
  for (size_t k = 0; k < count; ++k) {
    const TabStop& stop = stops[k];
    if (stop.position < past) continue;
    // The minimum is taken while the value is unsigned, so the cast cannot turn a huge position
    // negative.
    const int32_t stopColumn =
        static_cast<int32_t>(std::min<uint32_t>(stop.position / kTwipsPerColumn, kWidestColumn));
    if (stopColumn >= limit) continue;
    if (reached != nullptr) *reached = static_cast<int32_t>(k);
    // From column 4 to a stop at column 20 the width is 16. If the stop aligns on '.' and "12.50"
    // follows, it is 14: the text starts at 18 and its point stands at 20. Text too long for the
    // gap still gets one column, and the stop still counts as reached.
    int32_t width = stopColumn - column;
    if (stop.type == VW_TAB_ALIGNED) width -= columnsBeforeAlign(p, at, stop.alignChar, marksScripts);
    return width < 1 ? 1 : width;
  }
  return 1;
}

ParagraphColumns layoutColumns(const Paragraph& p) {
  ParagraphColumns out;
  layoutColumns(p, out);
  return out;
}

void layoutMargins(const Paragraph& p, ParagraphColumns& out) {
  // The sum is divided, not each part, so a margin and an indent of half a column each make one
  // column rather than none.
  out.startColumn = (p.layout.leftMargin + p.layout.indent) / kTwipsPerColumn;
  out.startColumn = std::clamp(out.startColumn, 0, kWidestColumn);
  out.rightColumn = std::clamp(p.layout.rightMargin / kTwipsPerColumn, 0, kWidestColumn);
}

// Takes the result by reference so that a caller with many paragraphs, such as TabTables, reuses
// the vectors' storage.
void layoutColumns(const Paragraph& p, ParagraphColumns& out) {
  layoutMargins(p, out);
  out.tabWidths.assign(p.items.size(), 0);
  out.tabStops.clear();
  // Columns matter only to the tabs: most paragraphs have none.
  const auto isTab = [](const Item& item) {
    return item.kind == Item::Special && item.special == VW_SPECIAL_TAB;
  };
  // tabStops left empty tells callers that the paragraph has no tabs, and TabTables::rowOf relies
  // on it. Otherwise both vectors run parallel to p.items.
  if (std::none_of(p.items.begin(), p.items.end(), isTab)) return;
  out.tabStops.assign(p.items.size(), kNoStop);
  const int32_t limit = tabLimit(out);
  int32_t column = out.startColumn;
  for (size_t i = 0; i < p.items.size(); ++i) {
    const Item& item = p.items[i];
    if (item.kind == Item::Special && item.special == VW_SPECIAL_ESC3) {
      // Each line after a break starts at the first line's column, indent included.
      column = out.startColumn;
      continue;
    }
    if (!isTab(item)) {
      column += itemColumns(item);
      continue;
    }
    out.tabWidths[i] = tabWidth(p, i, column, limit, &out.tabStops[i]);
    column += out.tabWidths[i];
  }
}

}  // namespace wmhost
