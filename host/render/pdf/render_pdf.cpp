// The typed page as PDF, drawn with pango and cairo in Liberation Mono: the
// text output's lines (margins as columns, tabs at their stops, lines
// wrapped at the right margin) put on the document's own grid of one column
// per 144 twips and one line per 240 twips, with the attributes the text
// output gives terminals drawn as the type would: bold, italic, underline,
// overstrike, superscript and subscript raised or lowered without moving the
// line, and the bar of set-off lines as a rule left of the text.
//
// Built as a module of its own, loaded only when a PDF is asked for
// (host/render/render_module.h).
//
// The lines are spooled to an unlinked temporary file as they come, so the
// memory stays bounded, and the paragraphs are measured; at the end the page
// is chosen for them (host/render/page_fit.h) and the spool is drawn page by
// page.
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "host/render/damage_note.h"
#include "host/render/document_title.h"
#include "host/render/page_fit.h"
#include "host/render/presentation.h"
#include "host/render/renderer.h"

namespace wmhost {
namespace {

// A write-only stream buffer over a temporary file.
class SpoolBuffer : public std::streambuf {
 public:
  SpoolBuffer() : file_(std::tmpfile()) {}
  ~SpoolBuffer() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  SpoolBuffer(const SpoolBuffer&) = delete;
  SpoolBuffer& operator=(const SpoolBuffer&) = delete;

  std::FILE* file() const { return file_; }
  bool failed() const { return file_ == nullptr || failed_; }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (file_ == nullptr) return 0;
    const size_t wrote = std::fwrite(s, 1, static_cast<size_t>(n), file_);
    if (wrote != static_cast<size_t>(n)) failed_ = true;
    return static_cast<std::streamsize>(wrote);
  }
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
  }

 private:
  std::FILE* file_;
  bool failed_ = false;
};

cairo_status_t writeToStream(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::ostream*>(closure);
  out->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
  return *out ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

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

// What a failed surface tells the user, in wmview's words.
std::string failureOf(cairo_status_t status) {
  switch (status) {
    case CAIRO_STATUS_SUCCESS: return {};
    case CAIRO_STATUS_WRITE_ERROR: return std::string(kCannotWriteOutput);
    case CAIRO_STATUS_NO_MEMORY: return "not enough memory to make the PDF";
    default: return "cannot make the PDF";
  }
}

class PdfRenderer : public Renderer {
 public:
  explicit PdfRenderer(std::ostream& out) : out_(out), spoolStream_(&spool_) {
    text_ = makeTextRenderer(spoolStream_, true);
  }

  // The text output writes a cut document's closing line, which is drawn
  // as the other lines are.
  void begin(const DocumentInfo& doc) override {
    title_ = documentTitle(doc.name);
    if (doc.damage) subject_ = damageDescription(*doc.damage);
    text_->begin(doc);
  }
  void paragraph(const Paragraph& p) override {
    meter_.paragraph(p);
    text_->paragraph(p);
  }

  void end() override {
    text_->end();
    spoolStream_.flush();
    if (spool_.failed()) {
      failure_ = "cannot spool the pages to a temporary file";
      return;
    }
    draw(choosePage(meter_.extent()));
  }

  std::string failure() const override { return failure_; }

 private:
  void draw(const PageSetup& page) {
    cairo_surface_t* surface =
        cairo_pdf_surface_create_for_stream(writeToStream, &out_, page.width, page.height);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title_.c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "wmview");
    if (!subject_.empty())
      cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_SUBJECT, subject_.c_str());
    cairo_t* cr = cairo_create(surface);
    layout_ = pango_cairo_create_layout(cr);
    // Unhinted metrics and unrounded positions: a character is 0.6 of the
    // face wide exactly, so runs meet on the grid.
    PangoContext* context = pango_layout_get_context(layout_);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    pango_layout_context_changed(layout_);
    cell_ = page.cell;
    lineHeight_ = page.lineHeight;
    fontSize_ = page.fontSize;
    originX_ = page.originX;

    std::FILE* f = spool_.file();
    std::rewind(f);
    const auto linesPerPage = static_cast<int32_t>((page.height - 2 * page.marginY) / lineHeight_);
    int32_t lineOnPage = 0;
    std::string line;
    int c = 0;
    while ((c = std::fgetc(f)) != EOF) {
      if (c != '\n') {
        line += static_cast<char>(c);
        continue;
      }
      if (lineOnPage == linesPerPage) {
        cairo_show_page(cr);
        lineOnPage = 0;
      }
      drawLine(cr, line, page.marginY + lineOnPage * lineHeight_);
      ++lineOnPage;
      line.clear();
    }
    if (!line.empty()) drawLine(cr, line, page.marginY + lineOnPage * lineHeight_);
    cairo_show_page(cr);

    g_object_unref(layout_);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    failure_ = failureOf(cairo_surface_status(surface));
    cairo_surface_destroy(surface);
  }

  // One line of the text output: runs of one style each, every run placed
  // at its column; the set-off bar becomes a rule.
  void drawLine(cairo_t* cr, const std::string& line, double top) {
    AttributeSet attrs = 0;
    int32_t column = 0;
    std::string run;
    int32_t runColumn = 0;
    const std::string_view bar = paragraphModeStyle(VW_PARA_MODE_SPECIAL).textPrefix;
    size_t i = 0;
    // The bar stands after the margin's spaces, before any text.
    size_t lead = line.find_first_not_of(' ');
    if (lead != std::string::npos && std::string_view(line).substr(lead, bar.size()) == bar) {
      const double x = originX_ + (static_cast<double>(lead) + 0.5) * cell_;
      cairo_set_line_width(cr, cell_ / 12);
      cairo_move_to(cr, x, top);
      cairo_line_to(cr, x, top + lineHeight_);
      cairo_stroke(cr);
      column = static_cast<int32_t>(lead) + 2;  // the bar and its space
      runColumn = column;
      i = lead + bar.size();
    }
    while (i < line.size()) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      if (c == 0x1b) {
        const size_t m = line.find('m', i);
        if (m == std::string::npos) break;
        drawRun(cr, run, runColumn, attrs, top);
        run.clear();
        runColumn = column;
        attrs = attributesOf(std::string_view(line).substr(i + 2, m - i - 2));
        i = m + 1;
        continue;
      }
      if (run.empty() && c == ' ') {
        ++column;
        runColumn = column;
        ++i;
        continue;
      }
      run += static_cast<char>(c);
      if ((c & 0xc0) != 0x80) ++column;
      ++i;
    }
    drawRun(cr, run, runColumn, attrs, top);
  }

  void drawRun(cairo_t* cr, const std::string& run, int32_t column, AttributeSet attrs, double top) {
    if (run.empty()) return;
    const bool raised = has(attrs, VW_ATTR_ABOVE);
    const bool lowered = has(attrs, VW_ATTR_BELOW);
    PangoFontDescription* font = pango_font_description_from_string("Liberation Mono");
    pango_font_description_set_weight(font, has(attrs, VW_ATTR_4) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(font, has(attrs, VW_ATTR_3) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    const double size = raised || lowered ? fontSize_ * 0.7 : fontSize_;
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(layout_, font);
    pango_font_description_free(font);

    PangoAttrList* list = pango_attr_list_new();
    if (has(attrs, VW_ATTR_2)) pango_attr_list_insert(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (has(attrs, VW_ATTR_12)) pango_attr_list_insert(list, pango_attr_strikethrough_new(TRUE));
    if (raised || lowered) {
      // Each character keeps its cell: the smaller face is spaced out.
      const double spare = cell_ - 0.6 * size;
      pango_attr_list_insert(list, pango_attr_letter_spacing_new(static_cast<int>(spare * PANGO_SCALE)));
    }
    pango_layout_set_attributes(layout_, list);
    pango_attr_list_unref(list);
    pango_layout_set_text(layout_, run.data(), static_cast<int>(run.size()));

    // The baseline of the line, and of a raised or lowered run beside it.
    const double baseline = top + lineHeight_ * 0.78;
    double shift = 0;
    if (raised) shift = -fontSize_ * 0.33;
    if (lowered) shift = fontSize_ * 0.2;
    PangoLayoutLine* first = pango_layout_get_line_readonly(layout_, 0);
    cairo_move_to(cr, originX_ + column * cell_, baseline + shift);
    pango_cairo_show_layout_line(cr, first);
  }

  std::ostream& out_;
  SpoolBuffer spool_;
  std::ostream spoolStream_;
  std::unique_ptr<Renderer> text_;
  PageMeter meter_;
  std::string title_;
  std::string subject_;  // what a cut document's metadata says of it
  std::string failure_;
  PangoLayout* layout_ = nullptr;
  double cell_ = 7.2;
  double lineHeight_ = 12;
  double fontSize_ = 12;
  double originX_ = 0;
};

}  // namespace

std::unique_ptr<Renderer> makePdfRenderer(std::ostream& out) { return std::make_unique<PdfRenderer>(out); }

}  // namespace wmhost

// The module's one entry point (host/render/render_module.h).
extern "C" __attribute__((visibility("default"))) wmhost::Renderer* wmhostMakePdfRenderer(std::ostream& out) {
  return wmhost::makePdfRenderer(out).release();
}
