/*
 * Holds one table of facts per output format and answers questions about a format by scanning it,
 * then builds the renderer for a chosen one. A format from the OpenDocument or PDF family may come
 * from a module looked up at run time, be linked in, or be absent, as the build's macros decide.
 * The support check, the reason for a refusal and the factory each branch on those macros
 * separately, so a change to one must be carried to the others. A caller parses a name, checks
 * support, and only then asks for a renderer.
 */
#include "host/render/renderer.h"

#include <mutex>
#include <string>

#if defined(WMHOST_PDF_MODULE) || defined(WMHOST_ODF_MODULE)
#include "host/render/render_module.h"
#endif

namespace wmhost {
namespace {

// What a closing line of a cut document may stand in.
enum class NoteLine { Shown, OnRequest, None };

// One row per Format. The compiler does not notice a format without a row: the lookups then give
// their fallbacks, such as "?" or a bound of {0, 0}. The order of the rows is the order
// formatNames gives.
struct FormatEntry {
  Format format;
  const char* name;
  const char* extension;
  OutputBound bound;
  NoteLine note;
  bool metadata;  // a title, a description
};

// The bounds are the worst ratios tests/host/output_bounds_test.cpp finds,
// with a little room (docs/output-bounds.md says where each comes from).
constexpr FormatEntry kFormats[] = {
    {Format::Text, "text", "txt", {260, 1024}, NoteLine::OnRequest, false},
    {Format::Html, "html", "html", {76, 4096}, NoteLine::Shown, true},
    {Format::Markdown, "md", "md", {16, 1024}, NoteLine::OnRequest, false},
    {Format::Gfm, "gfm", "md", {16, 1024}, NoteLine::OnRequest, false},
    {Format::Json, "json", "json", {76, 16384}, NoteLine::None, false},
    {Format::Trace, "trace", "jsonl", {8000, 16384}, NoteLine::None, false},
    {Format::Odt, "odt", "odt", {60, 16384}, NoteLine::Shown, true},
    {Format::Fodt, "fodt", "fodt", {60, 16384}, NoteLine::Shown, true},
    {Format::Pdf, "pdf", "pdf", {96, 65536}, NoteLine::Shown, true},
    {Format::Png, "png", "png", {0, 4 << 20}, NoteLine::Shown, false},
    {Format::Svg, "svg", "svg", {0, 8 << 20}, NoteLine::Shown, false},
    {Format::Pandoc, "pandoc", "pandoc.json", {64, 4096}, NoteLine::Shown, true},
};
}  // namespace

bool hasMetadata(Format f) {
  for (const FormatEntry& e : kFormats)
    if (e.format == f) return e.metadata;
  return false;
}

// The table's None wins over the caller's wish: Json gives false even for Always. Never silences
// the rest. With Auto only Shown rows say yes, so Html gives true and Text false, while Always
// turns Text to true.
bool notesDamage(Format f, DamageNote when) {
  for (const FormatEntry& e : kFormats) {
    if (e.format != f) continue;
    if (e.note == NoteLine::None || when == DamageNote::Never) return false;
    return e.note == NoteLine::Shown || when == DamageNote::Always;
  }
  return false;
}

// The match is exact and respects case: "md" gives Markdown, "MD" gives nothing.
std::optional<Format> parseFormat(std::string_view name) {
  for (const FormatEntry& e : kFormats)
    if (name == e.name) return e.format;
  return std::nullopt;
}

const char* formatName(Format f) {
  for (const FormatEntry& e : kFormats)
    if (e.format == f) return e.name;
  return "?";
}

// The pointers are to string literals, so they stay valid after the vector is gone.
std::vector<const char*> formatNames() {
  std::vector<const char*> names;
  for (const FormatEntry& e : kFormats) names.push_back(e.name);
  return names;
}

OutputBound outputBound(Format f) {
  for (const FormatEntry& e : kFormats)
    if (e.format == f) return e.bound;
  return {0, 0};
}

// Not a key back to the format: Markdown and Gfm share "md". An extension may hold a dot itself,
// as "pandoc.json" does.
const char* formatExtension(Format f) {
  for (const FormatEntry& e : kFormats)
    if (e.format == f) return e.extension;
  return "out";
}

bool formatHoldsSeveral(Format f) { return f == Format::Text; }

bool formatSupported(Format f) {
  if (f == Format::Odt || f == Format::Fodt) {
#if defined(WMHOST_ODF_MODULE)
    // With a module the answer depends on what is found when the program runs; in the other two
    // branches it is fixed at compile time.
    return moduleFound(kOdfModule);
#elif defined(WMHOST_HAVE_ODF)
    return true;
#else
    return false;
#endif
  }
  if (f == Format::Pdf || f == Format::Png || f == Format::Svg) {
#if defined(WMHOST_PDF_MODULE)
    return moduleFound(f == Format::Pdf ? kPdfModule : kPagePictureModule);
#elif defined(WMHOST_HAVE_PDF)
    return true;
#else
    return false;
#endif
  }
  // Trace counts as supported too, although makeRenderer gives null for it.
  return true;
}

#if defined(WMHOST_PDF_MODULE) || defined(WMHOST_ODF_MODULE)
namespace {
// Why a module of this build was not found, made once.
const char* moduleMissingReason(const RendererModule& module) {
  // One slot per module, so module.index must stay below kRendererModules. Being static, the
  // strings outlive the call, which the returned c_str() relies on; call_once keeps threads that
  // ask together from writing one slot twice.
  static std::string why[kRendererModules];
  static std::once_flag once[kRendererModules];
  const auto i = static_cast<size_t>(module.index);
  std::call_once(once[i], [&] {
    std::string w;
    moduleFound(module, &w);
    why[i] = std::string("no ") + module.what + " support here (" + w + ")";
  });
  return why[i].c_str();
}
}  // namespace
#endif

const char* unsupportedFormatReason(Format f) {
  if (formatSupported(f)) return "";
#ifdef WMHOST_PDF_MODULE
  // These must come before the build-time reasons below, which would otherwise blame the build for
  // a module that is merely not found. A build with only one kind of module still needs the lines
  // below for the other family.
  if (f == Format::Pdf) return moduleMissingReason(kPdfModule);
  if (f == Format::Png || f == Format::Svg) return moduleMissingReason(kPagePictureModule);
#endif
#ifdef WMHOST_ODF_MODULE
  if (f == Format::Odt || f == Format::Fodt) return moduleMissingReason(kOdfModule);
#endif
  if (f == Format::Pdf) return "this build has no PDF support (it was built without pango and cairo)";
  if (f == Format::Png || f == Format::Svg)
    return "this build has no PNG or SVG support (it was built without pango and cairo)";
  // Only Odt and Fodt get this far: the PDF family has returned above, and the remaining formats
  // are supported.
  return "this build has no OpenDocument support (it was built without libodfgen)";
}

// Gives null for Trace and for a format whose branch is compiled out, so the result needs a check
// unless the caller has ruled both out.
std::unique_ptr<Renderer> makeRenderer(Format f, std::ostream& out, const RenderStyle& style) {
  switch (f) {
    case Format::Text: return makeTextRenderer(out, style.color);
    case Format::Html: return makeHtmlRenderer(out, style.xhtml);
    case Format::Markdown: return makeMarkdownRenderer(out, false);
    case Format::Gfm: return makeMarkdownRenderer(out, true);
    case Format::Json: return makeJsonRenderer(out);
    case Format::Pandoc: return makePandocRenderer(out, style.pandocApiMinor);
    case Format::Odt:
    case Format::Fodt:
#if defined(WMHOST_ODF_MODULE)
      return makeOdfRendererFromModule(out, f == Format::Fodt);
#elif defined(WMHOST_HAVE_ODF)
      return makeOdfRenderer(out, f == Format::Fodt);
#else
      break;
#endif
    case Format::Pdf:
#if defined(WMHOST_PDF_MODULE)
      return makePdfRendererFromModule(out);
#elif defined(WMHOST_HAVE_PDF)
      return makePdfRenderer(out);
#else
      break;
#endif
    case Format::Png:
    case Format::Svg:
#if defined(WMHOST_PDF_MODULE)
      return makePagePictureRendererFromModule(out, f == Format::Svg, style.picture);
#elif defined(WMHOST_HAVE_PDF)
      return makePagePictureRenderer(out, f == Format::Svg, style.picture);
#else
      break;
#endif
    // The trace is written from raw output calls by TraceWriter, not from paragraphs, so no
    // Renderer exists for it.
    case Format::Trace: break;
  }
  return nullptr;
}

}  // namespace wmhost
