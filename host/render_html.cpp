// Standalone HTML: one file with inline CSS. The page is set in a monospace
// face at 12pt, whose cell is 7.2pt = 144 twips wide, so margins, indents and
// tab stops map to whole `ch` units; line spacing maps to line-height in pt.
#include <ostream>

#include "host/presentation.h"
#include "host/renderer.h"
#include "host/text_layout.h"

namespace wmhost {
namespace {

// The quote is escaped as well, so the result can also stand inside a quoted attribute value.
// Bytes without a meaning in HTML go through appendDocumentChar.
void appendEscaped(std::string& out, unsigned char byte) {
  switch (byte) {
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '&': out += "&amp;"; break;
    case '"': out += "&quot;"; break;
    default: appendDocumentChar(out, byte, true);
  }
}

std::string escapeText(const std::string& s) {
  std::string out;
  for (char c : s) appendEscaped(out, static_cast<unsigned char>(c));
  return out;
}

// pre-wrap keeps runs of spaces that HTML would otherwise collapse. The tab class needs
// inline-block because a width has no effect on a plain inline span.
const char kStyle[] =
    "body{margin:2em;background:#fff;color:#111}\n"
    ".page{font-family:\"DejaVu Sans Mono\",\"Liberation Mono\",monospace;font-size:12pt}\n"
    "p{margin:0;white-space:pre-wrap;overflow-wrap:break-word;min-height:1em}\n"
    ".tab{display:inline-block}\n"
    ".set-off{border-left:2px solid #888;padding-left:1ch}\n";

// The calls must come as begin, then the paragraphs, then end, since begin opens the page elements
// that end closes. html_ is a scratch buffer: a paragraph is built there whole and goes to the
// stream in one write.
class HtmlRenderer : public Renderer {
 public:
  explicit HtmlRenderer(std::ostream& out) : out_(out) {}

  void begin(const DocumentInfo& doc) override {
    out_ << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>"
         << escapeText(doc.name) << "</title>\n<style>\n"
         << kStyle << "</style>\n</head>\n<body>\n<div class=\"page\">\n";
  }

  void end() override { out_ << "</div>\n</body>\n</html>\n"; }

  void paragraph(const Paragraph& p) override {
    html_.clear();
    const ParagraphColumns cols = layoutColumns(p);
    const int32_t width = cols.rightColumn - cols.startColumn;
    html_ += "<p class=\"";
    html_ += paragraphModeStyle(overallMode(p)).htmlClass;
    html_ += "\" style=\"margin-left:" + std::to_string(cols.startColumn) + "ch";
    // A right margin at or left of the start column gives a width of 0 or less. Such a paragraph
    // gets no max-width, as 0 would squeeze the text and a negative length is not valid CSS.
    if (width > 0) html_ += ";max-width:" + std::to_string(width) + "ch";
    // Multiplying first keeps the fraction: a spacing of 240 twips becomes 288, which points
    // writes as "14.4pt".
    html_ += ";line-height:" + points(p.layout.lineSpacing * 6 / 5) + "\">";
    for (size_t i = 0; i < p.items.size(); ++i) {
      const Item& item = p.items[i];
      if (item.kind == Item::Text) {
        // Tags open and close within one text item, so no attribute element reaches across a tab
        // span or a special's markup.
        openTags(item.attrs);
        for (char c : item.text) appendEscaped(html_, static_cast<unsigned char>(c));
        closeTags(item.attrs);
      } else if (item.special == VW_SPECIAL_TAB) {
        // The span is empty and only its width shows. tabWidths has an entry for each item, so the
        // item index fits it directly.
        html_ += "<span class=\"tab\" style=\"width:" + std::to_string(cols.tabWidths[i]) + "ch\"></span>";
      } else if (const SpecialStyle* s = specialStyle(item.special)) {
        html_ += s->html;
      }
    }
    // Without content the paragraph would have no line box, so the break gives it one.
    if (p.items.empty()) html_ += "<br>";
    html_ += "</p>\n";
    out_.write(html_.data(), static_cast<std::streamsize>(html_.size()));
  }

 private:
  // Twips to points, as a decimal with one place (20 twips to the point).
  static std::string points(int32_t twips) {
    // A negative length is not valid here, and the remainder would keep its sign: -8 twips would
    // come out as "0.-4pt".
    if (twips < 0) twips = 0;
    return std::to_string(twips / 20) + "." + std::to_string((twips % 20) / 2) + "pt";
  }

  void openTags(AttributeSet attrs) {
    for (const AttributeStyle& a : attributeStyles())
      if (attrs & (AttributeSet{1} << a.code)) html_ += std::string("<") + a.htmlTag + ">";
  }

  // Walks the styles backwards, so the tag opened last closes first and the elements nest. It must
  // be given the same attrs as openTags.
  void closeTags(AttributeSet attrs) {
    const auto styles = attributeStyles();
    for (auto it = styles.rbegin(); it != styles.rend(); ++it)
      if (attrs & (AttributeSet{1} << it->code)) html_ += std::string("</") + it->htmlTag + ">";
  }

  // Held by reference: the stream must outlive the renderer.
  std::ostream& out_;
  std::string html_;
};

}  // namespace

std::unique_ptr<Renderer> makeHtmlRenderer(std::ostream& out) { return std::make_unique<HtmlRenderer>(out); }

}  // namespace wmhost
