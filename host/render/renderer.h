// The output formats of wmview. Every renderer but the trace takes the
// document model one paragraph at a time and writes it out at once, so the
// output streams whatever the document's size.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/model/document_model.h"

namespace wmhost {

enum class Format { Text, Html, Markdown, Gfm, Json, Trace, Odt, Fodt, Pdf };

std::optional<Format> parseFormat(std::string_view name);
const char* formatName(Format f);
// Every name parseFormat knows, in the order --help lists them.
std::vector<const char*> formatNames();
// The file name extension convert gives each format ("txt", "html", ...).
const char* formatExtension(Format f);
// False for the OpenDocument formats and PDF in a build without their
// libraries.
bool formatSupported(Format f);
// The one line wmview gives for a format this build cannot write.
const char* unsupportedFormatReason(Format f);

// A format's output is never more than bytesPerDocumentByte bytes per byte
// of the document plus headBytes (its head, its first layout and a name of
// up to 255 bytes), whatever the document holds (docs/output-bounds.md).
struct OutputBound {
  size_t bytesPerDocumentByte;
  size_t headBytes;
};
OutputBound outputBound(Format f);

struct DocumentInfo {
  std::string name;  // shown as the title of HTML and in the JSON model
  VwFileInfo fileInfo{};
};

class Renderer : public ParagraphSink {
 public:
  virtual void begin(const DocumentInfo& /*doc*/) {}
  virtual void end() {}
  // "" or why the output could not be made (beyond the stream's own state).
  virtual std::string failure() const { return {}; }
};

struct RenderStyle {
  bool color = false;  // ANSI styles in text output
};

// A renderer over the model: every format but Trace.
std::unique_ptr<Renderer> makeRenderer(Format f, std::ostream& out, const RenderStyle& style);

std::unique_ptr<Renderer> makeTextRenderer(std::ostream& out, bool color);
std::unique_ptr<Renderer> makeHtmlRenderer(std::ostream& out);
// Pandoc's Markdown, or with `gfm` CommonMark with GitHub's extensions.
std::unique_ptr<Renderer> makeMarkdownRenderer(std::ostream& out, bool gfm);
// JSON of the model (version 2).
std::unique_ptr<Renderer> makeJsonRenderer(std::ostream& out);
// OpenDocument text: the zipped package, or with `flat` one XML file. Only in
// builds with OpenDocument support.
std::unique_ptr<Renderer> makeOdfRenderer(std::ostream& out, bool flat);
// The typed page as PDF (pango and cairo). Only in builds with PDF support.
std::unique_ptr<Renderer> makePdfRenderer(std::ostream& out);

}  // namespace wmhost
