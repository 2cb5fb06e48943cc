#include "host/render/pdf/page_painter.h"

#include "host/render/presentation.h"

namespace wmhost {
namespace {

// The SGR parameters the text output writes, back to attribute bits.
AttributeSet attributesOf(std::string_view params) {
  AttributeSet attrs = 0;
  while (!params.empty()) {
    const size_t semi = params.find(';');
    const std::string_view p = params.substr(0, semi);
    for (const AttributeStyle& a : attributeStyles())
      if (p == a.ansi) attrs |= AttributeSet{1} << a.code;
    if (semi == std::string_view::npos) break;
    params.remove_prefix(semi + 1);
  }
  return attrs;
}

bool has(AttributeSet attrs, int32_t code) { return (attrs & (AttributeSet{1} << code)) != 0; }

bool isScript(AttributeSet attrs) { return has(attrs, VW_ATTR_ABOVE) || has(attrs, VW_ATTR_BELOW); }

// The code point that starts at `s[i]`, and the bytes it takes; a byte
// that starts no sequence is taken alone, as U+FFFD.
char32_t decode(std::string_view s, size_t i, size_t& length) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char lead = byte(0);
  length = 1;
  if (lead < 0x80) return lead;
  const size_t need = (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
  if (need == 0 || i + need > s.size()) return 0xfffd;
  char32_t cp = lead & (0x7f >> need);
  for (size_t k = 1; k < need; ++k) {
    if ((byte(k) & 0xc0) != 0x80) return 0xfffd;
    cp = (cp << 6) | (byte(k) & 0x3f);
  }
  length = need;
  return cp;
}

}  // namespace

PagePainter::PagePainter(cairo_t* cr, const PageSetup& page) : cr_(cr), page_(page) {
  context_ = pango_cairo_create_context(cr);
  // Unhinted metrics and unrounded positions: a character is 0.6 of the
  // face wide, so the glyphs pango draws stand on the grid too.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context_, FALSE);
  layout_ = pango_layout_new(context_);
}

PagePainter::~PagePainter() {
  faces_ = {};
  g_object_unref(layout_);
  g_object_unref(context_);
}

GridFace& PagePainter::face(AttributeSet attrs) {
  const bool bold = has(attrs, VW_ATTR_4);
  const bool italic = has(attrs, VW_ATTR_3);
  const bool small = isScript(attrs);
  std::unique_ptr<GridFace>& f = faces_[(bold ? 1 : 0) | (italic ? 2 : 0) | (small ? 4 : 0)];
  if (!f)
    f = std::make_unique<GridFace>(context_, bold, italic, small ? page_.fontSize * 0.7 : page_.fontSize,
                                   page_.cell);
  return *f;
}

void PagePainter::line(std::string_view text, int32_t slot) {
  const double top = page_.marginY + slot * page_.lineHeight;
  const double baseline = top + page_.lineHeight * 0.78;
  AttributeSet attrs = 0;
  int32_t column = 0;
  int32_t runColumn = 0;  // where the run of one style began
  bool inRun = false;     // a character of the run is drawn: its spaces are too
  size_t i = 0;
  // The bar stands after the margin's spaces, before any text.
  const std::string_view bar = paragraphModeStyle(VW_PARA_MODE_SPECIAL).textPrefix;
  const size_t lead = text.find_first_not_of(' ');
  if (lead != std::string_view::npos && text.substr(lead, bar.size()) == bar) {
    bars_.push_back({columnX(page_, static_cast<double>(lead) + 0.5), top, 0, page_.lineHeight});
    column = static_cast<int32_t>(lead) + 2;  // the bar and its space
    i = lead + bar.size();
  }
  GridFace* f = &face(attrs);
  double y = baseline;
  while (i < text.size()) {
    if (text[i] == '\x1b') {
      const size_t m = text.find('m', i);
      if (m == std::string_view::npos) break;
      if (inRun) endRun(attrs, runColumn, column, y);
      inRun = false;
      attrs = attributesOf(text.substr(i + 2, m - i - 2));
      f = &face(attrs);
      y = baseline;
      if (has(attrs, VW_ATTR_ABOVE)) y -= page_.fontSize * 0.33;
      if (has(attrs, VW_ATTR_BELOW)) y += page_.fontSize * 0.2;
      i = m + 1;
      continue;
    }
    if (!inRun && text[i] == ' ') {
      ++column;
      ++i;
      continue;
    }
    if (!inRun) {
      inRun = true;
      runColumn = column;
    }
    size_t length = 1;
    const char32_t cp = decode(text, i, length);
    // A character and the marks that combine with it take one cell (the
    // marks from U+0300 on start with byte 0xcc or above).
    size_t end = i + length;
    bool marked = false;
    while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0xcc) {
      size_t next = 1;
      if (!g_unichar_iszerowidth(decode(text, end, next))) break;
      end += next;
      marked = true;
    }
    const std::string_view cell = text.substr(i, end - i);
    const double x = columnX(page_, column);
    const uint32_t g = marked ? GridFace::kNoGlyph : f->glyph(cp);
    if (g != GridFace::kNoGlyph)
      glyph(*f, g, x, y, cell);
    else
      shaped(*f, x, y, cell);
    ++column;
    i = end;
  }
  if (inRun) endRun(attrs, runColumn, column, y);
}

void PagePainter::glyph(GridFace& face, uint32_t glyph, double x, double y, std::string_view utf8) {
  if (face.scaledFont() != font_) {
    flushGlyphs();
    font_ = face.scaledFont();
  }
  needsText_ = needsText_ || (glyph & GridFace::kNeedsText) != 0;
  glyphs_.push_back({glyph & ~GridFace::kNeedsText, x, y});
  utf8_.append(utf8);
  clusters_.push_back({static_cast<int>(utf8.size()), 1});
}

// What the face cannot draw alone, pango draws in the cell, in the order
// of the text.
void PagePainter::shaped(GridFace& face, double x, double y, std::string_view utf8) {
  flushGlyphs();
  pango_layout_set_font_description(layout_, face.description());
  pango_layout_set_text(layout_, utf8.data(), static_cast<int>(utf8.size()));
  cairo_move_to(cr_, x, y);
  pango_cairo_show_layout_line(cr_, pango_layout_get_line_readonly(layout_, 0));
}

// The run's underline and stroke through, under and across its cells.
void PagePainter::endRun(AttributeSet attrs, int32_t from, int32_t to, double baseline) {
  const bool under = has(attrs, VW_ATTR_2);
  const bool struck = has(attrs, VW_ATTR_12);
  if (!under && !struck) return;
  const GridFace& f = face(attrs);
  const double x = columnX(page_, from);
  const double width = (to - from) * page_.cell;
  if (under) fills_.push_back({x, baseline + f.underlineOffset(), width, f.underlineThickness()});
  if (struck) fills_.push_back({x, baseline - f.strikeOffset(), width, f.strikeThickness()});
}

void PagePainter::flushGlyphs() {
  if (glyphs_.empty()) return;
  cairo_set_scaled_font(cr_, font_);
  // The text costs the PDF a check of every glyph: it goes only where the
  // glyph alone would not say which character it is.
  if (needsText_)
    cairo_show_text_glyphs(cr_, utf8_.data(), static_cast<int>(utf8_.size()), glyphs_.data(),
                           static_cast<int>(glyphs_.size()), clusters_.data(),
                           static_cast<int>(clusters_.size()), static_cast<cairo_text_cluster_flags_t>(0));
  else
    cairo_show_glyphs(cr_, glyphs_.data(), static_cast<int>(glyphs_.size()));
  needsText_ = false;
  glyphs_.clear();
  utf8_.clear();
  clusters_.clear();
}

void PagePainter::flush() {
  flushGlyphs();
  font_ = nullptr;
  if (!fills_.empty()) {
    for (const Rule& r : fills_) cairo_rectangle(cr_, r.x, r.y, r.width, r.height);
    cairo_fill(cr_);
    fills_.clear();
  }
  if (!bars_.empty()) {
    cairo_set_line_width(cr_, page_.cell / 12);
    for (const Rule& r : bars_) {
      cairo_move_to(cr_, r.x, r.y);
      cairo_line_to(cr_, r.x, r.y + r.height);
    }
    cairo_stroke(cr_);
    bars_.clear();
  }
}

}  // namespace wmhost
