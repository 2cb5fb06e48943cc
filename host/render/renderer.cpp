#include "host/render/renderer.h"

#ifdef WMHOST_HAVE_PDF
#include "host/render/pdf_module.h"
#endif

namespace wmhost {
namespace {

struct FormatEntry {
  Format format;
  const char* name;
  const char* extension;
  OutputBound bound;
};

// The bounds are the worst ratios tests/host/output_bounds_test.cpp finds,
// with a little room (docs/output-bounds.md says where each comes from).
constexpr FormatEntry kFormats[] = {
    {Format::Text, "text", "txt", {260, 1024}},  {Format::Html, "html", "html", {76, 4096}},
    {Format::Markdown, "md", "md", {16, 1024}},  {Format::Gfm, "gfm", "md", {16, 1024}},
    {Format::Json, "json", "json", {76, 16384}}, {Format::Trace, "trace", "jsonl", {8000, 16384}},
    {Format::Odt, "odt", "odt", {60, 16384}},    {Format::Fodt, "fodt", "fodt", {60, 16384}},
    {Format::Pdf, "pdf", "pdf", {96, 65536}},    {Format::Pandoc, "pandoc", "pandoc.json", {64, 4096}},
};
}  // namespace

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

const char* formatExtension(Format f) {
  for (const FormatEntry& e : kFormats)
    if (e.format == f) return e.extension;
  return "out";
}

bool formatHoldsSeveral(Format f) { return f == Format::Text; }

bool formatSupported(Format f) {
#ifndef WMHOST_HAVE_ODF
  if (f == Format::Odt || f == Format::Fodt) return false;
#endif
#ifdef WMHOST_HAVE_PDF
  if (f == Format::Pdf) return pdfModuleFound();
#else
  if (f == Format::Pdf) return false;
#endif
  (void)f;
  return true;
}

const char* unsupportedFormatReason(Format f) {
  if (formatSupported(f)) return "";
#ifdef WMHOST_HAVE_PDF
  if (f == Format::Pdf) {
    static const std::string why = [] {
      std::string w;
      pdfModuleFound(&w);
      return "no PDF support here (" + w + ")";
    }();
    return why.c_str();
  }
#endif
  if (f == Format::Pdf) return "this build has no PDF support (it was built without pango and cairo)";
  return "this build has no OpenDocument support (it was built without libodfgen)";
}

std::unique_ptr<Renderer> makeRenderer(Format f, std::ostream& out, const RenderStyle& style) {
  switch (f) {
    case Format::Text: return makeTextRenderer(out, style.color);
    case Format::Html: return makeHtmlRenderer(out);
    case Format::Markdown: return makeMarkdownRenderer(out, false);
    case Format::Gfm: return makeMarkdownRenderer(out, true);
    case Format::Json: return makeJsonRenderer(out);
    case Format::Pandoc: return makePandocRenderer(out, style.pandocApiMinor);
    case Format::Odt:
    case Format::Fodt:
#ifdef WMHOST_HAVE_ODF
      return makeOdfRenderer(out, f == Format::Fodt);
#else
      break;
#endif
    case Format::Pdf:
#ifdef WMHOST_HAVE_PDF
      return makePdfRenderer(out);
#else
      break;
#endif
    case Format::Trace: break;
  }
  return nullptr;
}

}  // namespace wmhost
