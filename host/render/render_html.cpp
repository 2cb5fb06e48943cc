// Standalone HTML: one file with inline CSS. The page is set in a monospace
// face at 12pt, whose cell is 7.2pt = 144 twips wide, so margins, indents and
// tab stops map to whole `ch` units; line spacing maps to line-height in pt.
// A tab is a real tab character in a span as wide as the tab, so the page's
// text (copy and paste, search, screen readers) keeps its columns. Set-off
// lines are a block of their own with the rule left of their margin, so
// their text stays in its columns. Lines wrap at spaces only, as the word
// processor wraps them: a word the browser would end a line inside is set
// in a span that does not wrap. Printed, the page is the one every paged
// format takes (host/render/page_fit.h); it is known once the last paragraph
// has been measured, so the print style comes last, and the output streams.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/render/damage_note.h"
#include "host/render/document_title.h"
#include "host/render/page_fit.h"
#include "host/render/presentation.h"
#include "host/render/renderer.h"
#include "host/render/text_layout.h"

namespace wmhost {
namespace {

// A character markup gives a meaning to, as its reference; false for any other.
bool appendReference(std::string& out, char c) {
  switch (c) {
    case '<': out += "&lt;"; return true;
    case '>': out += "&gt;"; return true;
    case '&': out += "&amp;"; return true;
    case '"': out += "&quot;"; return true;
    default: return false;
  }
}

void appendEscaped(std::string& out, unsigned char byte) {
  if (!appendReference(out, static_cast<char>(byte))) appendDocumentChar(out, byte, true);
}

// Text already in UTF-8 (a title, metadata, a sentence of wmview's own),
// escaped for text or an attribute.
std::string escapeUtf8(const std::string& s) {
  std::string out;
  for (char c : s)
    if (!appendReference(out, c)) out += c;
  return out;
}

// XML knows none of HTML's named references and no unclosed elements: the
// few the special characters use, in the form XML reads.
std::string xmlForm(std::string_view html) {
  static constexpr std::pair<std::string_view, std::string_view> kForms[] = {
      {"&nbsp;", "&#160;"}, {"&shy;", "&#173;"}, {"<br>", "<br/>"}};
  for (const auto& [from, to] : kForms)
    if (html == from) return std::string(to);
  return std::string(html);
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
    ".word{white-space:nowrap}\n"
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

// Whether a browser may end a line between two characters of a word, where
// the word processor never does: after a hyphen or a question mark, before
// an acute accent (Chromium's line breaking over the Latin-1 characters).
bool browserBreaksBetween(unsigned char before, unsigned char after) {
  return before == '-' || before == '?' || after == 0xb4;
}

// A place in a paragraph's text: an item and a byte of its text.
struct TextPlace {
  size_t item = 0;
  size_t offset = 0;
  bool operator==(const TextPlace&) const = default;
};

// A word (a run of text without spaces, over any number of text items) that
// a browser could wrap inside: [begin, end).
struct GluedWord {
  TextPlace begin;
  TextPlace end;
};

// The words of items [begin, end) a browser could wrap inside, in order.
void findGluedWords(const Paragraph& p, size_t begin, size_t end, std::vector<GluedWord>& out) {
  out.clear();
  bool inWord = false;
  bool breakable = false;
  unsigned char last = 0;
  TextPlace start;
  TextPlace at;
  const auto endWord = [&] {
    if (inWord && breakable) out.push_back({start, at});
    inWord = breakable = false;
  };
  for (size_t i = begin; i < end; ++i) {
    const Item& item = p.items[i];
    if (item.kind != Item::Text) {
      at = {i, 0};
      endWord();
      continue;
    }
    for (size_t k = 0; k < item.text.size(); ++k) {
      const auto c = static_cast<unsigned char>(item.text[k]);
      at = {i, k};
      if (c == ' ') {
        endWord();
        continue;
      }
      if (!inWord) {
        inWord = true;
        start = at;
      } else if (browserBreaksBetween(last, c)) {
        breakable = true;
      }
      last = c;
    }
    at = {i + 1, 0};
  }
  endWord();
}

class HtmlRenderer : public Renderer {
 public:
  HtmlRenderer(std::ostream& out, bool xhtml) : out_(out), xhtml_(xhtml) {
    for (const SpecialStyle& s : specialStyles())
      if (s.html != nullptr) specials_.emplace_back(s.code, xhtml ? xmlForm(s.html) : std::string(s.html));
  }

  void begin(const DocumentInfo& doc) override {
    const char* close = xhtml_ ? "/>" : ">";
    if (xhtml_)
      out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\" xml:lang=\"en\">\n<head>\n";
    else
      out_ << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    for (const auto& [name, value] : doc.metadata)
      out_ << "<meta name=\"" << escapeUtf8(name) << "\" content=\"" << escapeUtf8(value) << '"' << close
           << '\n';
    out_ << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"" << close << '\n';
    if (doc.damage)
      out_ << "<meta name=\"description\" content=\"" << escapeUtf8(damageDescription(*doc.damage)) << '"'
           << close << '\n';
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
    // A quarter column more than the line holds: the browser measures each
    // run of text (between two tags) in whole fractions of a pixel, so a
    // full line of many runs can come out a hair wider than its columns.
    if (width > 0) html_ += ";max-width:" + std::to_string(width) + ".25ch";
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
      findGluedWords(p, line, next, glued_);
      nextGlued_ = 0;
      inGlued_ = false;
      for (size_t i = line; i < next; ++i) {
        const TabStop* stop = nullptr;
        if (!cols.tabStops.empty() && cols.tabStops[i] != kNoStop)
          stop = &p.layout.tabs[static_cast<size_t>(cols.tabStops[i])];
        if (p.items[i].kind == Item::Text && !glued_.empty())
          appendGluedText(p.items[i], i);
        else
          appendItem(p.items[i], cols.tabWidths[i], stop);
      }
      line = next;
    }
    if (inSetOff) html_ += "</span>";
    if (p.items.empty()) html_ += xhtml_ ? "<br/>" : "<br>";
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
    } else {
      for (const auto& [code, html] : specials_)
        if (code == item.special) html_ += html;
    }
  }

  // A text item on a line with glued words: each such word in a span of
  // class "word", which may hold the item's end and the next item's start
  // (the item's tags are closed and opened again around the span's edges).
  void appendGluedText(const Item& item, size_t index) {
    const auto edgeHere = [&](size_t k) {
      if (inGlued_) return glued_[nextGlued_].end == TextPlace{index, k};
      return nextGlued_ < glued_.size() && glued_[nextGlued_].begin == TextPlace{index, k};
    };
    const auto crossEdge = [&] {
      if (inGlued_) {
        html_ += "</span>";
        inGlued_ = false;
        ++nextGlued_;
      } else {
        html_ += "<span class=\"word\">";
        inGlued_ = true;
      }
    };
    if (edgeHere(0)) crossEdge();
    openTags(item.attrs);
    for (size_t k = 0; k < item.text.size(); ++k) {
      if (k > 0 && edgeHere(k)) {
        closeTags(item.attrs);
        crossEdge();
        openTags(item.attrs);
      }
      appendEscaped(html_, static_cast<unsigned char>(item.text[k]));
    }
    closeTags(item.attrs);
    if (inGlued_ && glued_[nextGlued_].end == TextPlace{index + 1, 0}) crossEdge();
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
  bool xhtml_;
  std::vector<std::pair<int32_t, std::string>> specials_;  // each special character's markup
  std::string html_;
  ParagraphColumns cols_;  // the last paragraph's
  PageMeter meter_;
  std::string note_;              // the closing line of a cut document, or ""
  std::vector<GluedWord> glued_;  // the line's
  size_t nextGlued_ = 0;          // the glued word open or next to open
  bool inGlued_ = false;
};

}  // namespace

std::unique_ptr<Renderer> makeHtmlRenderer(std::ostream& out, bool xhtml) {
  return std::make_unique<HtmlRenderer>(out, xhtml);
}

}  // namespace wmhost
