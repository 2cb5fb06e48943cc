// The output formats of wmview. Every renderer but the trace takes the
// document model one paragraph at a time and writes it out at once, so the
// output streams whatever the document's size.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/model/damage.h"
#include "host/model/document_model.h"
#include "host/render/page_fit.h"

namespace wmhost {

enum class Format { Text, Html, Markdown, Gfm, Json, Trace, Odt, Fodt, Pdf, Png, Svg, Pandoc };

std::optional<Format> parseFormat(std::string_view name);
const char* formatName(Format f);
// Every name parseFormat knows, in the order --help lists them.
std::vector<const char*> formatNames();
// The file name extension convert gives each format ("txt", "html", ...).
const char* formatExtension(Format f);
// Whether one output of the format can hold several documents one after
// another (text, each under a heading line); the others hold one.
bool formatHoldsSeveral(Format f);
// False for the OpenDocument formats, PDF and its pictures (PNG, SVG) in a
// build without their libraries.
bool formatSupported(Format f);
// The one line wmview gives for a format this build cannot write.
const char* unsupportedFormatReason(Format f);

// When a rendering of a cut document ends with a line that says so: in the
// formats a reader looks at as a page (html, pdf, odt, fodt, and pandoc's
// model of a document), always, or never. Text and Markdown, which tools
// read on, keep it on standard error unless asked.
enum class DamageNote { Auto, Always, Never };
bool notesDamage(Format f, DamageNote when);
// Whether the format has metadata (a title, a description), which carries
// the damage whatever the closing line does.
bool hasMetadata(Format f);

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
  // Known before the first paragraph, for the whole document: where its data
  // ends inside a record, as a cut file's does. A format with metadata
  // carries it there (host/render/damage_note.h).
  std::optional<Truncation> damage;
  // Whether the rendering ends with a closing line that says so.
  bool noteDamage = false;
  // Where the document's lines stand (host/render/page_fit.h), for a
  // renderer that asks for it before the first paragraph; unknown otherwise.
  std::optional<PageExtent> extent;
  // Name and value pairs, in UTF-8 without control characters, for the
  // head of a format that has one (HTML's meta elements); wmview gives none.
  std::vector<std::pair<std::string, std::string>> metadata;
};

// Why an output failed when its stream could not be written (a full disk,
// a pager the user left): callers compare against it, so it is one string.
inline constexpr std::string_view kCannotWriteOutput = "cannot write the output";

class Renderer : public ParagraphSink {
 public:
  virtual void begin(const DocumentInfo& /*doc*/) {}
  // A renderer that needs the page before the first paragraph: the document
  // is read once more before it, to measure.
  virtual bool measuresPage() const { return false; }
  // Called before end() when the rendering read to the end of the data.
  virtual void damage(const Truncation& /*t*/) {}
  virtual void end() {}
  // "" or why the output could not be made (beyond the stream's own state).
  virtual std::string failure() const { return {}; }
};

// -f png and svg: one page as the PDF draws it.
struct PagePicture {
  static constexpr uint32_t kSmallest = 8;
  static constexpr uint32_t kLargest = 4096;
  static constexpr uint32_t kDefaultSize = 1056;  // 96 pixels an inch on Letter
  uint64_t page = 1;                              // the first is 1
  uint32_t size = kDefaultSize;                   // pixels of its longer side
};

struct RenderStyle {
  bool color = false;  // ANSI styles in text output
  // The minor version of the pandoc-types API that -f pandoc writes (1.22
  // for pandoc 2.17 and the 2.x after it, 1.23 for pandoc 3).
  int pandocApiMinor = 22;
  DamageNote damageNote = DamageNote::Auto;
  // HTML as XHTML, which XML parsers read: the same page and text, with
  // XML's declaration and namespace, closed empty elements and numeric
  // character references.
  bool xhtml = false;
  PagePicture picture;
};

// A renderer over the model: every format but Trace.
std::unique_ptr<Renderer> makeRenderer(Format f, std::ostream& out, const RenderStyle& style);

std::unique_ptr<Renderer> makeTextRenderer(std::ostream& out, bool color);
std::unique_ptr<Renderer> makeHtmlRenderer(std::ostream& out, bool xhtml = false);
// Pandoc's Markdown, or with `gfm` CommonMark with GitHub's extensions.
std::unique_ptr<Renderer> makeMarkdownRenderer(std::ostream& out, bool gfm);
// JSON of the model (version 2).
std::unique_ptr<Renderer> makeJsonRenderer(std::ostream& out);
// OpenDocument text: the zipped package, or with `flat` one XML file. Only in
// builds with OpenDocument support.
std::unique_ptr<Renderer> makeOdfRenderer(std::ostream& out, bool flat);
// PDF. Only in builds with PDF support.
std::unique_ptr<Renderer> makePdfRenderer(std::ostream& out);
// One page of it: PNG, or with `svg` SVG. In the same builds as PDF.
std::unique_ptr<Renderer> makePagePictureRenderer(std::ostream& out, bool svg, const PagePicture& picture);
// Pandoc's JSON document model for pandoc-types API 1.`apiMinor`.
std::unique_ptr<Renderer> makePandocRenderer(std::ostream& out, int apiMinor);

}  // namespace wmhost
