#include "host/render/pdf/grid_face.h"

#include <hb.h>

#include <cmath>

namespace wmhost {

GridFace::GridFace(PangoContext* context, bool bold, bool italic, double size, double cell) {
  description_ = pango_font_description_from_string("Liberation Mono");
  pango_font_description_set_weight(description_, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(description_, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_absolute_size(description_, size * PANGO_SCALE);
  font_ = pango_font_map_load_font(pango_context_get_font_map(context), context, description_);
  if (font_ != nullptr) scaled_ = fitted(pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font_)), cell);
  findShared();
  for (char32_t cp = 0; cp < kLatin; ++cp) latin_[cp] = lookUp(cp);
  if (font_ == nullptr) return;
  PangoFontMetrics* metrics = pango_font_get_metrics(font_, nullptr);
  const auto points = [](int units) { return static_cast<double>(units) / PANGO_SCALE; };
  underlineOffset_ = -points(pango_font_metrics_get_underline_position(metrics));
  underlineThickness_ = points(pango_font_metrics_get_underline_thickness(metrics));
  strikeOffset_ = points(pango_font_metrics_get_strikethrough_position(metrics));
  strikeThickness_ = points(pango_font_metrics_get_strikethrough_thickness(metrics));
  pango_font_metrics_unref(metrics);
}

GridFace::~GridFace() {
  if (scaled_ != nullptr) cairo_scaled_font_destroy(scaled_);
  if (font_ != nullptr) g_object_unref(font_);
  pango_font_description_free(description_);
}

// Pango's font, narrowed or widened where its advance is within a hundredth
// of the cell (Liberation Mono's is 0.6001 of the size, the grid's 0.6): its
// glyphs then follow one another on the grid with no adjustment between them
// in the PDF. Raised and lowered text, in a smaller size, keeps its own.
cairo_scaled_font_t* GridFace::fitted(cairo_scaled_font_t* font, double cell) {
  if (font == nullptr || cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_matrix_t matrix;
  cairo_matrix_t ctm;
  cairo_scaled_font_get_font_matrix(font, &matrix);
  cairo_scaled_font_get_ctm(font, &ctm);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_scaled_font_get_font_options(font, options);
  cairo_text_extents_t zero;
  cairo_scaled_font_text_extents(font, "0", &zero);
  if (zero.x_advance > 0 && std::abs(zero.x_advance - cell) < cell / 100)
    cairo_matrix_scale(&matrix, cell / zero.x_advance, 1);
  cairo_scaled_font_t* fit =
      cairo_scaled_font_create(cairo_scaled_font_get_font_face(font), &matrix, &ctm, options);
  cairo_font_options_destroy(options);
  if (cairo_scaled_font_status(fit) == CAIRO_STATUS_SUCCESS) return fit;
  cairo_scaled_font_destroy(fit);
  return nullptr;
}

// A PDF names the character a glyph stands for by the face's lowest code
// point for it unless told otherwise, so the glyphs of several code points
// (a space and a no-break space, say) are drawn with their text.
void GridFace::findShared() {
  if (scaled_ == nullptr) return;
  hb_font_t* hb = pango_font_get_hb_font(font_);
  hb_set_t* unicodes = hb_set_create();
  hb_face_collect_unicodes(hb_font_get_face(hb), unicodes);
  std::unordered_map<uint32_t, int> uses;
  hb_codepoint_t cp = HB_SET_VALUE_INVALID;
  while (hb_set_next(unicodes, &cp)) {
    hb_codepoint_t glyph = 0;
    if (hb_font_get_nominal_glyph(hb, cp, &glyph) && ++uses[glyph] == 2) shared_.push_back(glyph);
  }
  hb_set_destroy(unicodes);
}

bool GridFace::isShared(uint32_t glyph) const {
  for (const uint32_t g : shared_)
    if (g == glyph) return true;
  return false;
}

uint32_t GridFace::otherGlyph(char32_t cp) {
  const auto [it, added] = others_.try_emplace(cp, kNoGlyph);
  if (added) it->second = lookUp(cp);
  return it->second;
}

uint32_t GridFace::lookUp(char32_t cp) const {
  // Controls and marks take pango's way: it knows what to show for them.
  if (scaled_ == nullptr || g_unichar_iscntrl(cp) || g_unichar_iszerowidth(cp)) return kNoGlyph;
  hb_codepoint_t glyph = 0;
  if (!hb_font_get_nominal_glyph(pango_font_get_hb_font(font_), cp, &glyph)) return kNoGlyph;
  return isShared(glyph) ? glyph | kNeedsText : glyph;
}

}  // namespace wmhost
