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

#include "host/render/presentation.h"
#include "host/render/renderer.h"
#include "host/render/text_layout.h"

namespace wmhost {
namespace {

bool isAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isRoman(unsigned char c) { return std::strchr("ivxlcdmIVXLCDM", c) != nullptr && c != 0; }

bool isLineBreak(const Item& item) { return item.kind == Item::Special && item.special == VW_SPECIAL_ESC3; }
bool isTab(const Item& item) { return item.kind == Item::Special && item.special == VW_SPECIAL_TAB; }

// A table row: the cells of one line laid out by tabs, every tab reaching a
// stop; cell 0 holds the text before the first tab, cell k + 1 the text
// after the tab that reached stop k.
struct Row {
  std::vector<std::string> cells;
  std::vector<uint32_t> stops;  // positions, for telling whether rows share their stops
  std::vector<bool> aligned;    // per cell: reached by an aligned stop
};

class MarkdownRenderer : public Renderer {
 public:
  MarkdownRenderer(std::ostream& out, bool gfm) : out_(out), gfm_(gfm) {}

  void paragraph(const Paragraph& p) override {
    Row row;
    if (tableRow(p, row)) {
      if (inTable_ && row.stops == tableStops_) {
        writeRow(row);
        return;
      }
      inTable_ = false;
      if (hasPending_ && row.stops == pendingRow_.stops) {
        startTable(row);
        return;
      }
      flushPending();
      // The row waits for the next paragraph to know whether a table starts.
      pendingRow_ = std::move(row);
      pending_ = p;
      hasPending_ = true;
      return;
    }
    inTable_ = false;
    flushPending();
    writeParagraph(p);
  }

  void end() override {
    inTable_ = false;
    flushPending();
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

  static bool isVisible(const Item& item) {
    if (item.kind == Item::Text) return item.text.find_first_not_of(' ') != std::string::npos;
    return item.special == VW_SPECIAL_BYTE7 || item.special == VW_SPECIAL_BYTE6;
  }

  // The items from `begin` to the next line break (or the end): whether any
  // of them shows something, and whether any is set off.
  static size_t scanLine(const Paragraph& p, size_t begin, bool& visible, bool& setOff) {
    visible = false;
    setOff = false;
    size_t i = begin;
    for (; i < p.items.size() && !isLineBreak(p.items[i]); ++i) {
      visible = visible || isVisible(p.items[i]);
      setOff = setOff || isSetOff(p.items[i]);
    }
    return i;
  }

  // A paragraph as blocks: its lines grouped by mode, set-off groups as a
  // block quote. Lines that show nothing are left out, and a break needs
  // text on both sides (a backslash that ends a block reads as a backslash).
  void writeParagraph(const Paragraph& p) {
    const ParagraphColumns cols = layoutColumns(p);
    md_.clear();
    bool open = false;  // a block has lines
    bool openSetOff = false;
    for (size_t line = 0; line < p.items.size();) {
      bool visible = false;
      bool setOff = false;
      const size_t end = scanLine(p, line, visible, setOff);
      if (visible) {
        if (open && setOff != openSetOff) {
          closeBlock();
          open = false;
        }
        const char* prefix = paragraphModeStyle(setOff ? VW_PARA_MODE_SPECIAL : VW_PARA_MODE_NORMAL).mdPrefix;
        if (open) md_ += specialStyle(VW_SPECIAL_ESC3)->markdown;
        md_ += prefix;
        open = true;
        openSetOff = setOff;
        lineStart_ = true;
        for (size_t i = line; i < end; ++i)
          appendInline(p.items[i], cols.tabWidths.empty() ? 0 : cols.tabWidths[i]);
      }
      line = end + 1;
    }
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

  // A single line of normal text whose every tab reaches a stop.
  bool tableRow(const Paragraph& p, Row& row) {
    layoutColumns(p, cols_);
    if (cols_.tabStops.empty()) return false;
    for (const Item& item : p.items)
      if (isLineBreak(item) || isSetOff(item)) return false;
    row.cells.assign(p.layout.tabs.size() + 1, std::string());
    row.aligned.assign(row.cells.size(), false);
    for (const TabStop& stop : p.layout.tabs) row.stops.push_back(stop.position);
    size_t cell = 0;
    inCell_ = true;
    for (size_t i = 0; i < p.items.size(); ++i) {
      const Item& item = p.items[i];
      if (isTab(item)) {
        const int32_t stop = cols_.tabStops[i];
        if (stop == kNoStop || static_cast<size_t>(stop) + 1 <= cell) {
          inCell_ = false;
          return false;
        }
        cell = static_cast<size_t>(stop) + 1;
        row.aligned[cell] = p.layout.tabs[static_cast<size_t>(stop)].type == VW_TAB_ALIGNED;
        continue;
      }
      md_.clear();
      lineStart_ = false;
      appendInline(item, 0);
      row.cells[cell] += md_;
    }
    inCell_ = false;
    md_.clear();
    for (std::string& c : row.cells) {
      const size_t first = c.find_first_not_of(' ');
      c = first == std::string::npos ? std::string() : c.substr(first, c.find_last_not_of(' ') + 1 - first);
    }
    return true;
  }

  void writeRow(const Row& row) {
    md_ = "|";
    for (size_t k = 0; k < tableColumns_; ++k) {
      md_ += ' ';
      if (k < row.cells.size()) md_ += row.cells[k];
      md_ += " |";
    }
    md_ += '\n';
    out_.write(md_.data(), static_cast<std::streamsize>(md_.size()));
    md_.clear();
  }

  // The waiting row is the table's header; a column reached by an aligned
  // stop in either of the first two rows holds numbers, set to the right.
  void startTable(const Row& second) {
    hasPending_ = false;
    inTable_ = true;
    tableStops_ = second.stops;
    tableColumns_ = second.cells.size();
    writeRow(pendingRow_);
    md_ = "|";
    for (size_t k = 0; k < tableColumns_; ++k)
      md_ += pendingRow_.aligned[k] || second.aligned[k] ? " ---: |" : " --- |";
    md_ += '\n';
    out_.write(md_.data(), static_cast<std::streamsize>(md_.size()));
    md_.clear();
    writeRow(second);
    // A table ends with an empty line before the next block.
    tableOpen_ = true;
  }

  // A waiting row that no second row followed is a paragraph after all.
  void flushPending() {
    if (tableOpen_ && !inTable_) {
      out_ << '\n';
      tableOpen_ = false;
      firstBlock_ = false;
    }
    if (!hasPending_) return;
    hasPending_ = false;
    writeParagraph(pending_);
  }

  std::ostream& out_;
  bool gfm_;
  std::string md_;
  ParagraphColumns cols_;
  bool lineStart_ = true;
  bool inCell_ = false;
  bool firstBlock_ = true;  // no block written yet: pandoc reads a title block there
  bool hasPending_ = false;
  Row pendingRow_;
  Paragraph pending_;
  bool inTable_ = false;
  bool tableOpen_ = false;
  std::vector<uint32_t> tableStops_;
  size_t tableColumns_ = 0;
};

}  // namespace

std::unique_ptr<Renderer> makeMarkdownRenderer(std::ostream& out, bool gfm) {
  return std::make_unique<MarkdownRenderer>(out, gfm);
}

}  // namespace wmhost
