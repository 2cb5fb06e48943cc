/*
 * Carries cairo's output into a C++ stream and turns the status cairo ends with into a message, so
 * a failed write surfaces only once the drawing is finished.
 */
#include "host/render/pdf/cairo_output.h"

#include <ostream>

#include "host/render/renderer.h"

namespace wmhost {

cairo_status_t writeToStream(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::ostream*>(closure);
  out->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
  // Tested after the write, since a stream reports failure through its state rather than a return
  // value.
  return *out ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

std::string failureOf(cairo_status_t status, const char* what) {
  switch (status) {
    case CAIRO_STATUS_SUCCESS: return {};
    case CAIRO_STATUS_WRITE_ERROR: return std::string(kCannotWriteOutput);
    case CAIRO_STATUS_NO_MEMORY: return std::string("not enough memory to make the ") + what;
    default: return std::string("cannot make the ") + what;
  }
}

std::string finishDrawing(cairo_t* cr, cairo_surface_t* surface, const char* what) {
  const cairo_status_t drawn = cairo_status(cr);
  cairo_surface_finish(surface);
  // Read only after the finish, which may itself still write and fail.
  const cairo_status_t written = cairo_surface_status(surface);
  // The surface's error wins: WRITE_ERROR there and NO_MEMORY on `cr` gives kCannotWriteOutput.
  return failureOf(written != CAIRO_STATUS_SUCCESS ? written : drawn, what);
}

}  // namespace wmhost
