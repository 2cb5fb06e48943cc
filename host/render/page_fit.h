// The paper a document is printed on, for every renderer that makes pages
// (OpenDocument, PDF). Text is set in a monospace face whose cell, 0.6 of
// its size, is one column; column 0 stands an inch from the paper's left
// edge and text may come to a quarter inch of its right edge. A document
// whose widest line fits US Letter upright at 12 pt is printed so; one
// that does not gets Letter on its side at the largest of 12, 11, 10, 9,
// 8, 7 and 6 pt that holds it, and 6 pt where none does (its widest lines
// then wrap). Horizontal lengths of the document scale with the face, so
// its columns stay columns.
#pragma once

#include <cstdint>

#include "host/document_model.h"
#include "host/text_layout.h"

namespace wmhost {

struct PageFit {
  double widthInches = 8.5;
  double heightInches = 11.0;
  bool landscape = false;
  double facePoints = 12.0;
  // The document's lengths on the page as a share of their length at 12 pt.
  double scale = 1.0;
  double columnInches() const { return 0.6 * facePoints / 72.0; }
};

constexpr double kPageLeftInches = 1.0;    // where column 0 stands
constexpr double kPageMarginInches = 1.0;  // top and bottom
constexpr double kPaperEdgeInches = 0.25;  // text comes no nearer the paper's edge
constexpr double kLargestFacePoints = 12.0;
constexpr double kSmallestFacePoints = 6.0;

// The page for a document whose widest line ends at column `widestColumn`.
PageFit fitPage(int32_t widestColumn);

// The column the paragraph's widest line ends at: a line that would run
// past the right margin counts as reaching it, since it wraps there; one in
// a paragraph too narrow to wrap runs on. 0 for a paragraph that shows
// nothing.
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
