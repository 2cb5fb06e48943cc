#include "host/render/tab_table.h"

#include <algorithm>

namespace wmhost {
namespace {

bool isTab(const Item& item) { return item.kind == Item::Special && item.special == VW_SPECIAL_TAB; }
bool isLineBreak(const Item& item) { return item.kind == Item::Special && item.special == VW_SPECIAL_ESC3; }

constexpr AttributeSet kHeadMarks = (AttributeSet{1} << VW_ATTR_4) | (AttributeSet{1} << VW_ATTR_2);

// Whether the text a cell shows is all bold or underlined.
bool markedThroughout(const Paragraph& p, ItemRange cell) {
  for (size_t i = cell.first; i < cell.second; ++i) {
    const Item& item = p.items[i];
    if (item.kind == Item::Text && isVisible(item) && (item.attrs & kHeadMarks) == 0) return false;
  }
  return true;
}

}  // namespace

bool cellShows(const Paragraph& p, ItemRange cell) {
  for (size_t i = cell.first; i < cell.second; ++i)
    if (isVisible(p.items[i])) return true;
  return false;
}

bool TabTables::rowOf(const Paragraph& p, TabRow& row) {
  layoutColumns(p, cols_);
  if (cols_.tabStops.empty()) return false;
  for (const Item& item : p.items)
    if (isLineBreak(item) || isSetOff(item)) return false;
  row.cells.assign(p.layout.tabs.size() + 1, ItemRange{0, 0});
  row.aligned.assign(row.cells.size(), false);
  row.stops.clear();
  for (const TabStop& stop : p.layout.tabs) row.stops.push_back(stop.position);
  size_t cell = 0;
  size_t begin = 0;
  int32_t column = cols_.startColumn;
  for (size_t i = 0; i < p.items.size(); ++i) {
    if (!isTab(p.items[i])) {
      column += itemColumns(p.items[i]);
      continue;
    }
    const int32_t stop = cols_.tabStops[i];
    if (stop == kNoStop || static_cast<size_t>(stop) + 1 <= cell) return false;
    row.cells[cell] = {begin, i};
    cell = static_cast<size_t>(stop) + 1;
    begin = i + 1;
    row.aligned[cell] = p.layout.tabs[static_cast<size_t>(stop)].type == VW_TAB_ALIGNED;
    column += cols_.tabWidths[i];
  }
  row.cells[cell] = {begin, p.items.size()};
  // Text that runs past the right margin wraps there: prose, not a row.
  if (column > cols_.rightColumn && cols_.rightColumn - cols_.startColumn >= kNarrowestWrap) return false;
  size_t filled = 0;
  for (const ItemRange& c : row.cells) filled += cellShows(p, c) ? 1 : 0;
  return filled >= 2;
}

void TabTables::paragraph(const Paragraph& p) {
  if (rowOf(p, row_)) {
    if (inTable_ && row_.stops == tableStops_ && fits(p, row_)) {
      writeRow(p, row_);
      return;
    }
    closeTable();
    if (hasPending_ && row_.stops == pendingRow_.stops) {
      startTable(p, row_);
      return;
    }
    flushPending();
    // The row waits for the next paragraph to know whether a table starts.
    pending_ = p;
    std::swap(pendingRow_, row_);
    hasPending_ = true;
    return;
  }
  // An empty line within a table, such as one before its total, keeps it open.
  if (inTable_ && std::none_of(p.items.begin(), p.items.end(), isVisible)) return;
  closeTable();
  flushPending();
  out_.text(p);
}

void TabTables::end() {
  closeTable();
  flushPending();
}

bool TabTables::fits(const Paragraph& p, const TabRow& row) const {
  for (size_t k = 0; k < row.cells.size(); ++k) {
    if (!cellShows(p, row.cells[k])) continue;
    if (std::find(shape_.cells.begin(), shape_.cells.end(), k) == shape_.cells.end()) return false;
  }
  return true;
}

// The waiting row is the table's first. Its columns are the cells either of
// the first two rows fills; a column reached by an aligned stop in either
// holds numbers.
void TabTables::startTable(const Paragraph& second, const TabRow& row) {
  hasPending_ = false;
  inTable_ = true;
  tableStops_ = row.stops;
  shape_.cells.clear();
  shape_.alignedRight.clear();
  shape_.headed = true;
  for (size_t k = 0; k < row.cells.size(); ++k) {
    if (!cellShows(pending_, pendingRow_.cells[k]) && !cellShows(second, row.cells[k])) continue;
    shape_.cells.push_back(k);
    shape_.alignedRight.push_back(pendingRow_.aligned[k] || row.aligned[k]);
    shape_.headed = shape_.headed && markedThroughout(pending_, pendingRow_.cells[k]);
  }
  out_.tableStart(shape_);
  writeRow(pending_, pendingRow_);
  writeRow(second, row);
}

void TabTables::writeRow(const Paragraph& p, const TabRow& row) {
  cells_.clear();
  for (size_t k : shape_.cells) cells_.push_back(row.cells[k]);
  out_.tableRow(p, cells_);
}

void TabTables::closeTable() {
  if (!inTable_) return;
  inTable_ = false;
  out_.tableEnd();
}

void TabTables::flushPending() {
  if (!hasPending_) return;
  hasPending_ = false;
  out_.text(pending_);
}

}  // namespace wmhost
