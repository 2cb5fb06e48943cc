// Runs of paragraphs laid out by tabs as tables, for the formats that have
// tables (Markdown, pandoc's model; a format that can do without a head row
// gives one only where the first row looks like one). A paragraph is a row when it is one
// line of normal text whose every tab reaches a stop, with at least two
// cells of content and no text past its right margin (prose begun with a
// tab is no row). Two rows in a row under the same stops start a table;
// rows under those stops go on in it, across paragraphs that show nothing.
// The table's columns are the cells the first two rows fill: a later row
// with text in another cell starts anew. Only the row that may start a table
// is held back, so the output still streams.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "host/model/document_model.h"
#include "host/render/text_layout.h"

namespace wmhost {

// Items [first, last) of a paragraph.
using ItemRange = std::pair<size_t, size_t>;

struct TabRow {
  // Cell 0 holds the items before the first tab, cell k + 1 those after the
  // tab that reached stop k; the tabs themselves are in no cell.
  std::vector<ItemRange> cells;
  std::vector<bool> aligned;  // per cell: reached by an aligned stop
  std::vector<uint32_t> stops;
};

struct TableShape {
  std::vector<size_t> cells;       // per column: the row's cell it shows
  std::vector<bool> alignedRight;  // per column: numbers, set to the right
  // The first row looks like a head: every cell of it that shows anything
  // is bold or underlined throughout.
  bool headed = false;
};

// Whether any item of the cell shows something.
bool cellShows(const Paragraph& p, ItemRange cell);

// Gets a table's paragraphs and everything else, in document order.
class TableSink {
 public:
  virtual ~TableSink() = default;
  // A paragraph outside any table (one that shows nothing within a table
  // is not passed on).
  virtual void text(const Paragraph& p) = 0;
  virtual void tableStart(const TableShape& shape) = 0;
  // One row: `cells` holds the items of each column of the shape.
  virtual void tableRow(const Paragraph& p, const std::vector<ItemRange>& cells) = 0;
  virtual void tableEnd() = 0;
};

class TabTables {
 public:
  explicit TabTables(TableSink& out) : out_(out) {}
  void paragraph(const Paragraph& p);
  void end();

 private:
  bool rowOf(const Paragraph& p, TabRow& row);
  bool fits(const Paragraph& p, const TabRow& row) const;  // in the open table's columns
  void startTable(const Paragraph& second, const TabRow& row);
  void writeRow(const Paragraph& p, const TabRow& row);
  void closeTable();
  void flushPending();

  TableSink& out_;
  ParagraphColumns cols_;
  TabRow row_;
  bool hasPending_ = false;
  Paragraph pending_;
  TabRow pendingRow_;
  bool inTable_ = false;
  TableShape shape_;
  std::vector<uint32_t> tableStops_;
  std::vector<ItemRange> cells_;
};

}  // namespace wmhost
