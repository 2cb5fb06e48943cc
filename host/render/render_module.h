// Renderers that need large libraries live in modules of their own, loaded
// the first time their format is asked for: PDF and the pictures of its pages
// (pango, cairo and the forty libraries under them) and OpenDocument (librevenge, libodfgen, libzip,
// libxml2, ICU). A run that writes another format then neither maps nor
// relocates them, which is most of a short run's start-up time.
#pragma once

#include <memory>
#include <ostream>
#include <string>

namespace wmhost {

class Renderer;
struct PagePicture;

// A module: its file name, the one symbol it exports, and what it holds.
struct RendererModule {
  int index;  // its place in the table of loaded modules
  const char* file;
  const char* entry;
  const char* what;
};
inline constexpr RendererModule kPdfModule{0, "libwmview-pdf.so", "wmhostMakePdfRenderer", "PDF"};
inline constexpr RendererModule kOdfModule{1, "libwmview-odf.so", "wmhostMakeOdfRenderer", "OpenDocument"};
// The PDF's module draws its pages as pictures too, through an entry of its own.
inline constexpr RendererModule kPagePictureModule{2, "libwmview-pdf.so", "wmhostMakePagePictureRenderer",
                                                   "PNG and SVG"};
inline constexpr int kRendererModules = 3;

// What each module's entry point is.
using MakePdfRendererFn = Renderer* (*)(std::ostream& out);
using MakeOdfRendererFn = Renderer* (*)(std::ostream& out, bool flat);
using MakePagePictureRendererFn = Renderer* (*)(std::ostream& out, bool svg, const PagePicture& picture);

// Whether the module is found: in the folders added below, then beside the
// executable, in ../<libdir>/wmfilter and ../lib/wmfilter next to it. `why`
// says what was looked for otherwise.
bool moduleFound(const RendererModule& module, std::string* why = nullptr);

// A folder to look in first: where a program that is not the executable
// (a language's extension module) has its modules installed. Before the
// first rendering that needs one.
void addModuleFolder(const std::string& folder);

// Renderers from the modules, or null when the module is not found.
std::unique_ptr<Renderer> makePdfRendererFromModule(std::ostream& out);
std::unique_ptr<Renderer> makeOdfRendererFromModule(std::ostream& out, bool flat);
std::unique_ptr<Renderer> makePagePictureRendererFromModule(std::ostream& out, bool svg,
                                                            const PagePicture& picture);

}  // namespace wmhost
