// Where cairo writes: the renderer's stream; and what a failure of its
// drawing tells the user, in wmview's words.
#pragma once

#include <cairo.h>

#include <string>

namespace wmhost {

// A cairo write function over the std::ostream at `closure`.
cairo_status_t writeToStream(void* closure, const unsigned char* data, unsigned int length);

// "" for success, or why the `what` ("PDF", "PNG") could not be made.
std::string failureOf(cairo_status_t status, const char* what);

// Finishes the surface, so that everything is written: "" or why the
// drawing on `cr` or the surface failed.
std::string finishDrawing(cairo_t* cr, cairo_surface_t* surface, const char* what);

}  // namespace wmhost
