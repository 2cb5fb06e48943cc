// Markdown in two flavours: pandoc's (the default) and CommonMark with
// GitHub's extensions. One Markdown paragraph per paragraph, a hard line
// break ("\" at the end of the line) per line break, "> " on set-off lines
// (a block of their own), attribute marks around each run, and runs of
// paragraphs laid out by tabs under the same stops as a pipe table.
//
// A character is escaped only where it would start markup in its place, so
// the text reads as it stands: inline marks and brackets everywhere, and at
// the start of a line whatever would begin a block there (headings, quotes,
// lists, rules, pandoc's title block and definitions).
#include <cstring>
#include <ostream>
#include <string_view>

#include "host/render/damage_note.h"
#include "host/render/presentation.h"
#include "host/render/renderer.h"
#include "host/render/tab_table.h"
#include "host/render/text_layout.h"

namespace wmhost {
namespace {

bool isAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isRoman(unsigned char c) { return std::strchr("ivxlcdmIVXLCDM", c) != nullptr && c != 0; }

bool isTab(const Item& item) { return item.kind == Item::Special && item.special == VW_SPECIAL_TAB; }

class MarkdownRenderer : public Renderer, private TableSink {
 public:
  MarkdownRenderer(std::ostream& out, bool gfm) : out_(out), gfm_(gfm), tables_(*this) {}

  void begin(const DocumentInfo& doc) override {
    if (doc.noteDamage && doc.damage) note_ = damageLine(*doc.damage);
  }
  void paragraph(const Paragraph& p) override { tables_.paragraph(p); }
  // A cut document's closing line is a paragraph of its own (its words
  // start no markup).
  void end() override {
    tables_.end();
    if (!note_.empty()) out_ << note_ << "\n\n";
  }

 private:
  // Markup a character may start anywhere in a line.
  bool escapedInline(const std::string& t, size_t i) const {
    const auto c = static_cast<unsigned char>(t[i]);
    switch (c) {
      case '\\':
      case '`':
      case '*':
      case '_':
      case '[':
      case ']':
      case '<':
      case '~':
      case '|': return true;
      case '^':
      case '$': return !gfm_;  // superscript, TeX math
      case '&':
        return i + 1 < t.size() && (isAsciiAlnum(static_cast<unsigned char>(t[i + 1])) || t[i + 1] == '#');
      case '@':  // a citation in pandoc's Markdown
        return !gfm_ && (i == 0 || !isAsciiAlnum(static_cast<unsigned char>(t[i - 1])));
      default: return false;
    }
  }

  // Where the first character of a line, t[i], would start a block: the
  // offset of the character to escape, or npos.
  size_t escapedAtLineStart(const std::string& t, size_t i) const {
    const auto at = [&](size_t k) -> unsigned char {
      return k < t.size() ? static_cast<unsigned char>(t[k]) : 0;
    };
    const auto endsMarker = [&](size_t k) { return at(k) == 0 || at(k) == ' '; };
    const unsigned char c = at(i);
    switch (c) {
      case '#':
      case '>': return i;
      case '-':
      case '+':
      case '=': {
        if (c != '=' && endsMarker(i + 1)) return i;  // a list item
        // A line of nothing else is a rule or a heading's underline.
        size_t k = i;
        while (at(k) == c || at(k) == ' ') ++k;
        return at(k) == 0 && (c != '+') ? i : std::string::npos;
      }
      case '%': return !gfm_ && firstBlock_ ? i : std::string::npos;  // pandoc's title block
      case ':': return !gfm_ && (endsMarker(i + 1) || at(i + 1) == ':') ? i : std::string::npos;
      case '(':
        if (gfm_) return std::string::npos;
        for (size_t k = i + 1; isAsciiAlnum(at(k)); ++k)
          if (at(k + 1) == ')') return i;
        return std::string::npos;
      default: break;
    }
    // Ordered list markers: digits, and in pandoc's Markdown also a letter or
    // a roman numeral, then '.' or ')' and a space.
    size_t k = i;
    if (isDigit(c)) {
      while (isDigit(at(k)) && k - i < 9) ++k;
    } else if (!gfm_ && isAsciiAlnum(c)) {
      if (isRoman(c))
        while (isRoman(at(k))) ++k;
      else
        ++k;
    } else {
      return std::string::npos;
    }
    return (at(k) == '.' || at(k) == ')') && endsMarker(k + 1) ? k : std::string::npos;
  }

  void appendText(const std::string& text, size_t from, size_t to, bool escapeSpaces) {
    size_t lineStartEscape = std::string::npos;
    for (size_t i = from; i < to; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (lineStart_) {
        // Spaces that open a line would make it a code block.
        if (c == ' ') continue;
        lineStartEscape = inCell_ ? std::string::npos : escapedAtLineStart(text, i);
        lineStart_ = false;
      }
      if (c == ' ' && escapeSpaces) {
        md_ += "\\ ";
        continue;
      }
      if (i == lineStartEscape || escapedInline(text, i)) md_ += '\\';
      appendDocumentChar(md_, c, true);
    }
  }

  // Marks go around the run without its outer spaces: emphasis next to a
  // space would not be read as emphasis.
  void appendRun(const Item& item) {
    const std::string& t = item.text;
    const size_t first = t.find_first_not_of(' ');
    if (item.attrs == 0 || first == std::string::npos) {
      appendText(t, 0, t.size(), false);
      return;
    }
    const size_t last = t.find_last_not_of(' ') + 1;
    appendText(t, 0, first, false);
    // In pandoc's Markdown the underline's bracket goes innermost: "[^"
    // would open a footnote.
    const auto styles = attributeStyles();
    const auto on = [&](const AttributeStyle& a) { return (item.attrs & (AttributeSet{1} << a.code)) != 0; };
    const auto innermost = [&](const AttributeStyle& a) { return !gfm_ && a.code == VW_ATTR_2; };
    bool escapeSpaces = false;
    for (int pass = 0; pass < 2; ++pass) {
      for (const AttributeStyle& a : styles) {
        if (!on(a) || innermost(a) != (pass == 1)) continue;
        md_ += gfm_ ? a.gfmOpen : a.mdOpen;
        escapeSpaces = escapeSpaces || (!gfm_ && a.mdEscapeSpaces);
      }
    }
    lineStart_ = false;  // the marks stand first: nothing after them starts a block
    appendText(t, first, last, escapeSpaces);
    for (int pass = 1; pass >= 0; --pass) {
      for (auto it = styles.rbegin(); it != styles.rend(); ++it)
        if (on(*it) && innermost(*it) == (pass == 1)) md_ += gfm_ ? it->gfmClose : it->mdClose;
    }
    appendText(t, last, t.size(), false);
  }

  // A paragraph as blocks: its lines grouped by mode, set-off groups as a
  // block quote. Lines that show nothing are left out, and a break needs
  // text on both sides (a backslash that ends a block reads as a backslash).
  void writeParagraph(const Paragraph& p) {
    const ParagraphColumns cols = layoutColumns(p);
    md_.clear();
    bool open = false;  // a block has lines
    forEachShownLine(p, [&](size_t begin, size_t end, bool setOff, bool startsBlock) {
      if (open && startsBlock) closeBlock();
      if (open && !startsBlock) md_ += specialStyle(VW_SPECIAL_ESC3)->markdown;
      md_ += paragraphModeStyle(setOff ? VW_PARA_MODE_SPECIAL : VW_PARA_MODE_NORMAL).mdPrefix;
      open = true;
      lineStart_ = true;
      for (size_t i = begin; i < end; ++i)
        appendInline(p.items[i], cols.tabWidths.empty() ? 0 : cols.tabWidths[i]);
    });
    if (open) closeBlock();
  }

  void closeBlock() {
    md_ += "\n\n";
    out_.write(md_.data(), static_cast<std::streamsize>(md_.size()));
    md_.clear();
    firstBlock_ = false;
  }

  void appendInline(const Item& item, int32_t tabWidth) {
    if (item.kind == Item::Text) {
      appendRun(item);
    } else if (isTab(item)) {
      if (!lineStart_) md_.append(static_cast<size_t>(tabWidth), ' ');
    } else if (const SpecialStyle* s = specialStyle(item.special)) {
      md_ += s->markdown;
      if (*s->markdown != 0) lineStart_ = false;
    }
  }

  void text(const Paragraph& p) override { writeParagraph(p); }

  // The first row is the header; columns of numbers are set to the right.
  void tableStart(const TableShape& shape) override {
    alignedRight_ = shape.alignedRight;
    headerDone_ = false;
  }

  void tableRow(const Paragraph& p, const std::vector<ItemRange>& cells) override {
    row_.assign(1, '|');
    inCell_ = true;
    for (const ItemRange& cell : cells) {
      md_.clear();
      lineStart_ = false;
      for (size_t i = cell.first; i < cell.second; ++i) appendInline(p.items[i], 0);
      const size_t first = md_.find_first_not_of(' ');
      row_ += ' ';
      if (first != std::string::npos) {
        md_.erase(md_.find_last_not_of(' ') + 1);
        row_ += std::string_view(md_).substr(first);
      }
      row_ += " |";
    }
    inCell_ = false;
    md_.clear();
    row_ += '\n';
    if (!headerDone_) {
      headerDone_ = true;
      row_ += '|';
      for (const bool right : alignedRight_) row_ += right ? " ---: |" : " --- |";
      row_ += '\n';
    }
    out_.write(row_.data(), static_cast<std::streamsize>(row_.size()));
  }

  // A table ends with an empty line before the next block.
  void tableEnd() override {
    out_ << '\n';
    firstBlock_ = false;
  }

  std::ostream& out_;
  bool gfm_;
  std::string md_;
  bool lineStart_ = true;
  bool inCell_ = false;
  bool firstBlock_ = true;  // no block written yet: pandoc reads a title block there
  TabTables tables_;
  std::vector<bool> alignedRight_;  // of the open table's columns
  bool headerDone_ = false;
  std::string row_;
  std::string note_;  // the closing line of a cut document, or ""
};

}  // namespace

std::unique_ptr<Renderer> makeMarkdownRenderer(std::ostream& out, bool gfm) {
  return std::make_unique<MarkdownRenderer>(out, gfm);
}

}  // namespace wmhost
