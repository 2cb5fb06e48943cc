// One style of the typed page's face (Liberation Mono in a weight, a slant
// and a size), as cairo draws it: the face is monospaced on the grid of
// columns, so a character's glyph is looked up once and then placed at its
// cell, with no shaping. What the face cannot draw alone (a character it
// lacks, a mark that combines with the one before) is left to pango.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace wmhost {

class GridFace {
 public:
  // `context` as pango_cairo_create_context made it for the surface drawn.
  GridFace(PangoContext* context, bool bold, bool italic, double size, double cell);
  ~GridFace();
  GridFace(const GridFace&) = delete;
  GridFace& operator=(const GridFace&) = delete;

  static constexpr uint32_t kNoGlyph = UINT32_MAX;
  // Set beside the glyph of a code point that shares it with others: it is
  // drawn with its text.
  static constexpr uint32_t kNeedsText = uint32_t{1} << 31;

  // The face's own glyph for the code point, with kNeedsText, or kNoGlyph.
  uint32_t glyph(char32_t cp) {
    if (cp < kLatin) return latin_[cp];
    return otherGlyph(cp);
  }
  // Null if the face could not be loaded: every character goes to pango.
  cairo_scaled_font_t* scaledFont() const { return scaled_; }
  // What pango draws this style with.
  const PangoFontDescription* description() const { return description_; }

  // Points below the baseline of the top of the underline, and above it of
  // the top of the line struck through; their thicknesses.
  double underlineOffset() const { return underlineOffset_; }
  double underlineThickness() const { return underlineThickness_; }
  double strikeOffset() const { return strikeOffset_; }
  double strikeThickness() const { return strikeThickness_; }

 private:
  static constexpr char32_t kLatin = 256;
  static cairo_scaled_font_t* fitted(cairo_scaled_font_t* font, double cell);
  void findShared();
  bool isShared(uint32_t glyph) const;
  uint32_t otherGlyph(char32_t cp);
  uint32_t lookUp(char32_t cp) const;

  PangoFontDescription* description_ = nullptr;
  PangoFont* font_ = nullptr;
  cairo_scaled_font_t* scaled_ = nullptr;
  uint32_t latin_[kLatin];
  std::unordered_map<char32_t, uint32_t> others_;
  std::vector<uint32_t> shared_;  // glyphs of more than one code point
  double underlineOffset_ = 0;
  double underlineThickness_ = 0;
  double strikeOffset_ = 0;
  double strikeThickness_ = 0;
};

}  // namespace wmhost
