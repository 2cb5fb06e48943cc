// One page of the typed page as a picture, PNG or SVG: the page the PDF
// would show (the same page rule, face and grid: host/render/pdf/page_painter.h)
// on white, scaled so that its longer side takes the pixels asked for. A
// file manager's preview is the first page at the size it names.
//
// Only the lines up to the page are spooled; the rest of the document is
// still measured, since the widest line of all chooses the page.
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>

#include "host/render/pdf/cairo_output.h"
#include "host/render/pdf/page_painter.h"
#include "host/render/pdf/spooled_pages.h"
#include "host/render/renderer.h"

namespace wmhost {
namespace {

class PagePictureRenderer : public Renderer {
 public:
  PagePictureRenderer(std::ostream& out, bool svg, const PagePicture& picture)
      : out_(out), svg_(svg), picture_(picture) {}

  void begin(const DocumentInfo& doc) override {
    pages_.keepLines(picture_.page * static_cast<uint64_t>(mostLinesPerPage()));
    pages_.begin(doc);
  }
  void paragraph(const Paragraph& p) override { pages_.paragraph(p); }

  void end() override {
    failure_ = pages_.end();
    if (!failure_.empty()) return;
    if (picture_.page == 0 || !pages_.hasPage(picture_.page - 1)) {
      // Every line was spooled, so the count is whole.
      const uint64_t pages = pages_.pagesSpooled();
      failure_ = "has " + std::to_string(pages) + (pages == 1 ? " page" : " pages") + ": there is no page " +
                 std::to_string(picture_.page);
      return;
    }
    draw(pages_.page());
  }

  std::string failure() const override { return failure_; }

 private:
  void draw(const PageSetup& page) {
    const double scale = picture_.size / std::max(page.width, page.height);
    const int width = std::max(1, static_cast<int>(std::lround(page.width * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(page.height * scale)));
    const char* what = svg_ ? "SVG" : "PNG";
    cairo_surface_t* surface = nullptr;
    if (svg_) {
      surface = cairo_svg_surface_create_for_stream(writeToStream, &out_, width, height);
      cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PX);
    } else {
      surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_scale(cr, scale, scale);
    std::string unread;
    {
      PagePainter painter(cr, page);
      const uint64_t wanted = picture_.page - 1;
      unread = pages_.readLines([&](std::string_view text, uint64_t pageIndex, int32_t slot) {
        if (pageIndex == wanted) painter.line(text, slot);
        return pageIndex <= wanted;
      });
      painter.flush();
    }
    cairo_show_page(cr);
    if (!unread.empty()) {
      failure_ = unread;
    } else if (svg_) {
      failure_ = finishDrawing(cr, surface, what);
    } else {
      failure_ = failureOf(cairo_status(cr), what);
      if (failure_.empty())
        failure_ = failureOf(cairo_surface_write_to_png_stream(surface, writeToStream, &out_), what);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }

  std::ostream& out_;
  bool svg_;
  PagePicture picture_;
  SpooledPages pages_;
  std::string failure_;
};

}  // namespace

std::unique_ptr<Renderer> makePagePictureRenderer(std::ostream& out, bool svg, const PagePicture& picture) {
  return std::make_unique<PagePictureRenderer>(out, svg, picture);
}

}  // namespace wmhost

// The module's entry point for PNG and SVG (host/render/render_module.h).
extern "C" __attribute__((visibility("default"))) wmhost::Renderer* wmhostMakePagePictureRenderer(
    std::ostream& out, bool svg, const wmhost::PagePicture& picture) {
  return wmhost::makePagePictureRenderer(out, svg, picture).release();
}
