// Plain text: the left margin and indent as leading spaces, tabs as spaces
// up to their stop, lines without tabs wrapped at the right margin, a new
// line per line break, extra blank lines for line spacing above single, and
// the attributes as ANSI styles when colour is on.
#include <cstring>
#include <ostream>

#include "host/presentation.h"
#include "host/renderer.h"
#include "host/text_layout.h"

namespace wmhost {
namespace {

// One character cell of the output: its UTF-8 bytes and its attributes.
struct Cell {
  char glyph[4];
  uint8_t size;  // 0 for a mark that takes no cell (the soft hyphen)
  bool space;
  AttributeSet attrs;
};

// Narrower than this between indent and right margin, wrapping would only
// scatter words: such lines run on.
constexpr int32_t kNarrowestWrap = 8;

class TextRenderer : public Renderer {
 public:
  TextRenderer(std::ostream& out, bool color) : out_(out), color_(color) {}

  void paragraph(const Paragraph& p) override {
    out_text_.clear();
    const ParagraphColumns cols = layoutColumns(p);
    prefix_ = std::string(paragraphModeStyle(p.mode).textPrefix) +
              std::string(static_cast<size_t>(cols.startColumn), ' ');
    const int32_t spacing = p.layout.lineSpacing;
    extraLines_ = spacing > kTwipsPerLine ? (spacing + kTwipsPerLine / 2) / kTwipsPerLine - 1 : 0;
    if (extraLines_ > 8) extraLines_ = 8;
    const int32_t width = cols.rightColumn - cols.startColumn;

    cells_.clear();
    bool hasTab = false;
    for (size_t i = 0; i < p.items.size(); ++i) {
      const Item& item = p.items[i];
      if (item.kind == Item::Text) {
        for (char c : item.text) addChar(static_cast<unsigned char>(c), item.attrs);
      } else if (item.special == VW_SPECIAL_TAB) {
        hasTab = true;
        for (int32_t k = 0; k < cols.tabWidths[i]; ++k) addGlyph(" ", 0, false);
      } else if (item.special == VW_SPECIAL_ESC3) {
        emitLine(hasTab || width < kNarrowestWrap ? 0 : width);
        cells_.clear();
        hasTab = false;
      } else if (const SpecialStyle* s = specialStyle(item.special)) {
        addGlyph(s->text, item.attrs, false);
      }
    }
    if (!p.items.empty())
      emitLine(hasTab || width < kNarrowestWrap ? 0 : width);
    else
      endLine();
    out_.write(out_text_.data(), static_cast<std::streamsize>(out_text_.size()));
  }

 private:
  void addGlyph(const char* utf8, AttributeSet attrs, bool space) {
    Cell c{};
    c.size = static_cast<uint8_t>(std::strlen(utf8));
    std::memcpy(c.glyph, utf8, c.size);
    c.space = space;
    c.attrs = attrs;
    cells_.push_back(c);
  }

  void addChar(unsigned char byte, AttributeSet attrs) {
    std::string g;
    appendDocumentChar(g, byte, true);
    addGlyph(g.c_str(), attrs, byte == ' ');
  }

  void endLine() {
    out_text_ += '\n';
    out_text_.append(static_cast<size_t>(extraLines_), '\n');
  }

  // Writes cells [from, to) as one output line.
  void writeCells(size_t from, size_t to) {
    out_text_ += prefix_;
    AttributeSet open = 0;
    for (size_t i = from; i < to; ++i) {
      const Cell& c = cells_[i];
      if (color_ && c.attrs != open) {
        if (open != 0) out_text_ += "\x1b[0m";
        if (c.attrs != 0) openStyle(c.attrs);
        open = c.attrs;
      }
      out_text_.append(c.glyph, c.size);
    }
    if (open != 0) out_text_ += "\x1b[0m";
    endLine();
  }

  // One logical line, wrapped at spaces to `width` cells (0: no wrapping).
  void emitLine(int32_t width) {
    size_t start = 0;
    const size_t n = cells_.size();
    while (true) {
      size_t used = 0, end = start, lastBreak = 0;
      bool fits = true;
      for (end = start; end < n; ++end) {
        if (cells_[end].space && end > start) lastBreak = end;
        used += cells_[end].size != 0;
        if (width > 0 && used > static_cast<size_t>(width) && !cells_[end].space) {
          fits = false;
          break;
        }
      }
      if (fits || lastBreak == 0) {
        if (!fits) {
          // A word longer than the line: cut it at the margin.
          lastBreak = end;
          writeCells(start, lastBreak);
          start = lastBreak;
          continue;
        }
        writeCells(start, n);
        return;
      }
      size_t lineEnd = lastBreak;
      while (lineEnd > start && cells_[lineEnd - 1].space) --lineEnd;
      writeCells(start, lineEnd);
      start = lastBreak;
      while (start < n && cells_[start].space) ++start;
      if (start == n) return;
    }
  }

  void openStyle(AttributeSet attrs) {
    out_text_ += "\x1b[";
    bool first = true;
    for (const AttributeStyle& a : attributeStyles()) {
      if ((attrs & (AttributeSet{1} << a.code)) == 0) continue;
      if (!first) out_text_ += ';';
      out_text_ += a.ansi;
      first = false;
    }
    out_text_ += 'm';
  }

  std::ostream& out_;
  bool color_;
  std::string prefix_;
  int extraLines_ = 0;
  std::vector<Cell> cells_;
  std::string out_text_;
};

}  // namespace

std::unique_ptr<Renderer> makeTextRenderer(std::ostream& out, bool color) {
  return std::make_unique<TextRenderer>(out, color);
}

}  // namespace wmhost
