// Draws the typed page's lines (host/render/pdf/spooled_pages.h) with cairo
// on any surface, the PDF's pages and their pictures alike: every character
// at its cell of the grid, in Liberation Mono, with the attributes the text
// output gives terminals drawn as the type would: bold, italic, underline,
// overstrike, superscript and subscript raised or lowered without moving the
// line, and the bar of set-off lines as a rule left of the text.
//
// The glyphs of a page go to cairo in as few calls as keep them in reading
// order (one for each change of face), the rules in one path.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/model/document_model.h"
#include "host/render/page_fit.h"
#include "host/render/pdf/grid_face.h"

namespace wmhost {

class PagePainter {
 public:
  // Draws in the user space of `cr` as it stands, in points.
  PagePainter(cairo_t* cr, const PageSetup& page);
  ~PagePainter();
  PagePainter(const PagePainter&) = delete;
  PagePainter& operator=(const PagePainter&) = delete;

  // A line of the text output at `slot` (0 for the top line of the page).
  void line(std::string_view text, int32_t slot);
  // Draws what is held: before the page is shown.
  void flush();

 private:
  struct Rule {
    double x, y, width, height;
  };
  GridFace& face(AttributeSet attrs);
  void glyph(GridFace& face, uint32_t glyph, double x, double y, std::string_view utf8);
  void shaped(GridFace& face, double x, double y, std::string_view utf8);
  void endRun(AttributeSet attrs, int32_t from, int32_t to, double baseline);
  void flushGlyphs();

  cairo_t* cr_;
  PageSetup page_;
  PangoContext* context_ = nullptr;
  PangoLayout* layout_ = nullptr;  // for what the face cannot draw alone
  // By bold, italic and the smaller size of raised and lowered text.
  std::array<std::unique_ptr<GridFace>, 8> faces_;

  cairo_scaled_font_t* font_ = nullptr;  // of the glyphs held
  std::vector<cairo_glyph_t> glyphs_;
  std::string utf8_;
  std::vector<cairo_text_cluster_t> clusters_;
  bool needsText_ = false;   // a glyph held stands for more than one character
  std::vector<Rule> fills_;  // underlines and strokes through
  std::vector<Rule> bars_;   // from (x, y) down `height`
};

}  // namespace wmhost
