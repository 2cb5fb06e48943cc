// The typed page as PDF: the document's lines on its own grid of one column
// per 144 twips and one line per 240 twips (host/render/pdf/spooled_pages.h),
// drawn page by page in Liberation Mono, the face embedded
// (host/render/pdf/page_painter.h), with the file's name as the title.
//
// Built as a module of its own with the pictures of its pages
// (host/render/pdf/render_page_picture.cpp), loaded only when one of them is
// asked for (host/render/render_module.h).
#include <cairo-pdf.h>
#include <cairo.h>

#include <ostream>
#include <string>

#include "host/render/damage_note.h"
#include "host/render/document_title.h"
#include "host/render/pdf/cairo_output.h"
#include "host/render/pdf/page_painter.h"
#include "host/render/pdf/spooled_pages.h"
#include "host/render/renderer.h"

namespace wmhost {
namespace {

class PdfRenderer : public Renderer {
 public:
  explicit PdfRenderer(std::ostream& out) : out_(out) {}

  void begin(const DocumentInfo& doc) override {
    title_ = documentTitle(doc.name);
    if (doc.damage) subject_ = damageDescription(*doc.damage);
    pages_.begin(doc);
  }
  void paragraph(const Paragraph& p) override { pages_.paragraph(p); }

  void end() override {
    failure_ = pages_.end();
    if (failure_.empty()) draw(pages_.page());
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
    std::string unread;
    {
      PagePainter painter(cr, page);
      uint64_t shown = 0;
      unread = pages_.readLines([&](std::string_view text, uint64_t pageIndex, int32_t slot) {
        if (pageIndex != shown) {
          painter.flush();
          cairo_show_page(cr);
          shown = pageIndex;
        }
        painter.line(text, slot);
        return true;
      });
      painter.flush();
    }
    cairo_show_page(cr);
    failure_ = unread.empty() ? finishDrawing(cr, surface, "PDF") : unread;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }

  std::ostream& out_;
  SpooledPages pages_;
  std::string title_;
  std::string subject_;  // what a cut document's metadata says of it
  std::string failure_;
};

}  // namespace

std::unique_ptr<Renderer> makePdfRenderer(std::ostream& out) { return std::make_unique<PdfRenderer>(out); }

}  // namespace wmhost

// The module's entry point for PDF (host/render/render_module.h).
extern "C" __attribute__((visibility("default"))) wmhost::Renderer* wmhostMakePdfRenderer(std::ostream& out) {
  return wmhost::makePdfRenderer(out).release();
}
