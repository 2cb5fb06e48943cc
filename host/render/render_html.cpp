// Standalone HTML: one file with inline CSS. The page is set in a monospace
// face at 12pt, whose cell is 7.2pt = 144 twips wide, so margins, indents and
// tab stops map to whole `ch` units; line spacing maps to line-height in pt.
// A tab is a real tab character in a span as wide as the tab, so the page's
// text (copy and paste, search, screen readers) keeps its columns. Set-off
// lines are a block of their own with the rule left of their margin, so
// their text stays in its columns. Printed, the page is the one every paged
// format takes (host/render/page_fit.h); it is known once the last paragraph
// has been measured, so the print style comes last, and the output streams.
#include <algorithm>
#include <cmath>
#include <ostream>

#include "host/render/damage_note.h"
#include "host/render/document_title.h"
#include "host/render/page_fit.h"
#include "host/render/presentation.h"
#include "host/render/renderer.h"
#include "host/render/text_layout.h"

namespace wmhost {
namespace {

void appendEscaped(std::string& out, unsigned char byte) {
  switch (byte) {
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '&': out += "&amp;"; break;
    case '"': out += "&quot;"; break;
    default: appendDocumentChar(out, byte, true);
  }
}

// UTF-8 text (a title, a sentence of wmview's own) as HTML text.
std::string escapeUtf8(const std::string& s) {
  std::string out;
  for (const char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The control pictures and the few characters beyond Latin-1 are not in
// every monospace face: the symbol faces after the generic one carry them.
const char kStyle[] =
    "body{margin:2em;background:#fff;color:#111}\n"
    ".page{font-family:\"DejaVu Sans Mono\",\"Liberation Mono\",\"Noto Sans Mono\",monospace,"
    "\"DejaVu Sans\",\"Noto Sans Symbols 2\",\"Noto Sans Symbols2\",Symbola,\"Segoe UI Symbol\";"
    "font-size:12pt}\n"
    "p{margin:0;white-space:pre-wrap;overflow-wrap:break-word;min-height:1em}\n"
    ".tab{display:inline-block;tab-size:1}\n"
    ".set-off{display:block;border-left:2px solid #888;margin-left:-1ch;padding-left:calc(1ch - 2px)}\n"
    // Raised and lowered by position, not by the baseline, so that their
    // lines keep the height of the others.
    "sup,sub{line-height:0;position:relative;vertical-align:baseline}\n"
    "sup{top:-0.4em}\nsub{top:0.3em}\n";

// Whether the line of items from `begin` (up to its line break) holds any
// set-off item (its break aside); answers the item after the line.
size_t lineEnd(const Paragraph& p, size_t begin, bool& setOff) {
  setOff = false;
  size_t i = begin;
  for (; i < p.items.size(); ++i) {
    if (p.items[i].kind == Item::Special && p.items[i].special == VW_SPECIAL_ESC3) return i + 1;
    setOff = setOff || isSetOff(p.items[i]);
  }
  return i;
}

class HtmlRenderer : public Renderer {
 public:
  explicit HtmlRenderer(std::ostream& out) : out_(out) {}

  void begin(const DocumentInfo& doc) override {
    out_ << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    if (doc.damage)
      out_ << "<meta name=\"description\" content=\"" << escapeUtf8(damageDescription(*doc.damage))
           << "\">\n";
    out_ << "<title>" << escapeUtf8(documentTitle(doc.name)) << "</title>\n<style>\n"
         << kStyle << "</style>\n</head>\n<body>\n<div class=\"page\">\n";
    if (doc.noteDamage && doc.damage) note_ = damageLine(*doc.damage);
  }

  // A cut document's closing line stands a line below the text, at the last
  // paragraph's margin.
  void end() override {
    if (!note_.empty())
      out_ << "<p class=\"damage-note\" style=\"margin:1em 0 0 " << cols_.startColumn << "ch\">"
           << escapeUtf8(note_) << "</p>\n";
    out_ << "</div>\n" << printStyle(choosePage(meter_.extent())) << "</body>\n</html>\n";
  }

  void paragraph(const Paragraph& p) override {
    html_.clear();
    layoutColumns(p, cols_);
    meter_.add(p, cols_);
    const ParagraphColumns& cols = cols_;
    const int32_t width = cols.rightColumn - cols.startColumn;
    html_ += "<p style=\"margin-left:" + std::to_string(cols.startColumn) + "ch";
    if (width > 0) html_ += ";max-width:" + std::to_string(width) + "ch";
    html_ += ";line-height:" + points(p.layout.lineSpacing * 6 / 5) + "\">";
    const std::string setOffOpen =
        std::string("<span class=\"") + paragraphModeStyle(VW_PARA_MODE_SPECIAL).htmlClass + "\">";
    bool inSetOff = false;
    for (size_t line = 0; line < p.items.size();) {
      bool setOff = false;
      const size_t next = lineEnd(p, line, setOff);
      if (setOff != inSetOff) {
        html_ += setOff ? setOffOpen : std::string("</span>");
        inSetOff = setOff;
      }
      for (size_t i = line; i < next; ++i) {
        const TabStop* stop = nullptr;
        if (!cols.tabStops.empty() && cols.tabStops[i] != kNoStop)
          stop = &p.layout.tabs[static_cast<size_t>(cols.tabStops[i])];
        appendItem(p.items[i], cols.tabWidths[i], stop);
      }
      line = next;
    }
    if (inSetOff) html_ += "</span>";
    if (p.items.empty()) html_ += "<br>";
    html_ += "</p>\n";
    out_.write(html_.data(), static_cast<std::streamsize>(html_.size()));
  }

 private:
  // Printed: the paper, its margins above and below, column 0 where the page
  // puts it, and the face the page sets the text in.
  static std::string printStyle(const PageSetup& page) {
    return "<style media=\"print\">\n@page{size:" + cssPoints(page.width) + " " + cssPoints(page.height) +
           ";margin:" + cssPoints(page.marginY) +
           " 0}\nbody{margin:0}\n.page{padding-left:" + cssPoints(page.originX) +
           ";font-size:" + cssPoints(page.fontSize) + "}\n</style>\n";
  }

  // Points with at most two decimals (none of them negative).
  static std::string cssPoints(double points) {
    const long long hundredths = std::llround(points * 100);
    std::string text = std::to_string(hundredths / 100);
    if (const long long fraction = hundredths % 100; fraction != 0) {
      text += '.';
      text += static_cast<char>('0' + fraction / 10);
      if (fraction % 10 != 0) text += static_cast<char>('0' + fraction % 10);
    }
    return text + "pt";
  }

  // A tab says which stop it reached (its column) and, at an aligned stop,
  // the character the text aligns on.
  void appendItem(const Item& item, int32_t tabWidth, const TabStop* stop) {
    if (item.kind == Item::Text) {
      openTags(item.attrs);
      for (char c : item.text) appendEscaped(html_, static_cast<unsigned char>(c));
      closeTags(item.attrs);
    } else if (item.special == VW_SPECIAL_TAB) {
      html_ += "<span class=\"tab\" style=\"width:" + std::to_string(tabWidth) + "ch\"";
      if (stop != nullptr) {
        html_ += " data-stop=\"" +
                 std::to_string(std::min<uint32_t>(stop->position / kTwipsPerColumn, kWidestColumn)) + "\"";
        if (stop->type == VW_TAB_ALIGNED && stop->alignChar > 0x20 && stop->alignChar <= 0xff) {
          html_ += " data-align=\"";
          appendEscaped(html_, static_cast<unsigned char>(stop->alignChar));
          html_ += '"';
        }
      }
      html_ += ">\t</span>";
    } else if (const SpecialStyle* s = specialStyle(item.special)) {
      html_ += s->html;
    }
  }

  // Twips to points, as a decimal with one place (20 twips to the point).
  static std::string points(int32_t twips) {
    if (twips < 0) twips = 0;
    return std::to_string(twips / 20) + "." + std::to_string((twips % 20) / 2) + "pt";
  }

  void openTags(AttributeSet attrs) {
    for (const AttributeStyle& a : attributeStyles())
      if (attrs & (AttributeSet{1} << a.code)) html_ += std::string("<") + a.htmlTag + ">";
  }

  void closeTags(AttributeSet attrs) {
    const auto styles = attributeStyles();
    for (auto it = styles.rbegin(); it != styles.rend(); ++it)
      if (attrs & (AttributeSet{1} << it->code)) html_ += std::string("</") + it->htmlTag + ">";
  }

  std::ostream& out_;
  std::string html_;
  ParagraphColumns cols_;  // the last paragraph's
  PageMeter meter_;
  std::string note_;  // the closing line of a cut document, or ""
};

}  // namespace

std::unique_ptr<Renderer> makeHtmlRenderer(std::ostream& out) { return std::make_unique<HtmlRenderer>(out); }

}  // namespace wmhost
