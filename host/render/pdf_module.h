// The PDF renderer lives in a module of its own (libwmview-pdf.so), loaded
// the first time a PDF is asked for: pango, cairo and the forty libraries
// under them then cost nothing to a run that writes another format.
#pragma once

#include <memory>
#include <ostream>
#include <string>

namespace wmhost {

class Renderer;

// The file name of the module and the one symbol it exports.
inline constexpr const char* kPdfModuleName = "libwmview-pdf.so";
inline constexpr const char* kPdfModuleEntry = "wmhostMakePdfRenderer";
using MakePdfRendererFn = Renderer* (*)(std::ostream& out);

// Whether the module is found: beside the executable, in ../<libdir>/wmfilter
// and ../lib/wmfilter next to it. `why` says what was looked for otherwise.
bool pdfModuleFound(std::string* why = nullptr);
// A renderer from the module, or null when it is not found.
std::unique_ptr<Renderer> makePdfRenderer(std::ostream& out);

}  // namespace wmhost
