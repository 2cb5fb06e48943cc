// Plain text: the left margin and indent as leading spaces, tabs as spaces
// up to their stop, lines without tabs wrapped at the right margin, a new
// line per line break, extra blank lines for line spacing above single, and
// the attributes as ANSI styles when colour is on.
#include <ostream>

#include "host/presentation.h"
#include "host/renderer.h"
#include "host/text_layout.h"

namespace wmhost {
namespace {

// Narrower than this between indent and right margin, wrapping would only
// scatter words: such lines run on.
constexpr int32_t kNarrowestWrap = 8;

class TextRenderer : public Renderer {
 public:
  TextRenderer(std::ostream& out, bool color) : out_(out), color_(color) {}

  void paragraph(const Paragraph& p) override {
    out_text_.clear();
    const ParagraphColumns cols = layoutColumns(p);
    prefix_ = paragraphModeStyle(p.mode).textPrefix;
    prefix_.append(static_cast<size_t>(cols.startColumn), ' ');
    const int32_t spacing = p.layout.lineSpacing;
    extraLines_ = spacing > kTwipsPerLine ? (spacing + kTwipsPerLine / 2) / kTwipsPerLine - 1 : 0;
    if (extraLines_ > 8) extraLines_ = 8;
    const int32_t width = cols.rightColumn - cols.startColumn;

    startLine();
    bool hasTab = false;
    for (size_t i = 0; i < p.items.size(); ++i) {
      const Item& item = p.items[i];
      if (item.kind == Item::Text) {
        setStyle(item.attrs);
        appendRun(item);
      } else if (item.special == VW_SPECIAL_TAB) {
        hasTab = true;
        setStyle(0);
        line_.append(static_cast<size_t>(cols.tabWidths[i]), ' ');
        column_ += cols.tabWidths[i];
      } else if (item.special == VW_SPECIAL_ESC3) {
        finishLine(hasTab || width < kNarrowestWrap ? 0 : width);
        startLine();
        hasTab = false;
      } else if (const SpecialStyle* s = specialStyle(item.special)) {
        setStyle(item.attrs);
        line_ += s->text;
        column_ += itemColumns(item);
      }
    }
    if (!p.items.empty())
      finishLine(hasTab || width < kNarrowestWrap ? 0 : width);
    else
      endLine();
    out_.write(out_text_.data(), static_cast<std::streamsize>(out_text_.size()));
  }

 private:
  // A space in the line being built: where a wrap may go.
  struct Space {
    size_t byte;         // its offset in line_
    int32_t column;      // columns before it
    AttributeSet attrs;  // the style in force at it
  };

  // Printable ASCII goes over in stretches; spaces are noted as places to
  // wrap, other bytes take their UTF-8 form.
  void appendRun(const Item& item) {
    const std::string& t = item.text;
    const size_t n = t.size();
    size_t i = 0;
    while (i < n) {
      size_t j = i;
      while (j<n&& static_cast<unsigned char>(t[j])> 0x20 && static_cast<unsigned char>(t[j]) < 0x7f) ++j;
      line_.append(t, i, j - i);
      column_ += static_cast<int32_t>(j - i);
      if (j == n) break;
      const auto byte = static_cast<unsigned char>(t[j]);
      if (byte == ' ') {
        spaces_.push_back(Space{line_.size(), column_, item.attrs});
        line_ += ' ';
      } else {
        appendDocumentChar(line_, byte, true);
      }
      ++column_;
      i = j + 1;
    }
  }

  void startLine() {
    line_.clear();
    spaces_.clear();
    column_ = 0;
    open_ = 0;
  }

  void setStyle(AttributeSet attrs) {
    if (!color_ || attrs == open_) return;
    if (open_ != 0) line_ += "\x1b[0m";
    if (attrs != 0) appendStyle(line_, attrs);
    open_ = attrs;
  }

  void endLine() {
    out_text_ += '\n';
    out_text_.append(static_cast<size_t>(extraLines_), '\n');
  }

  // Writes the built line, wrapped at spaces to `width` columns (0: no
  // wrapping). A word longer than the line runs past the margin.
  void finishLine(int32_t width) {
    setStyle(0);
    size_t from = 0;         // byte where the output line starts
    int32_t fromColumn = 0;  // its column
    AttributeSet style = 0;  // the style in force there
    size_t s = 0;
    while (width > 0 && column_ - fromColumn > width) {
      // The last space before which the text fits; else the first one.
      size_t pick = spaces_.size();
      for (; s < spaces_.size() && spaces_[s].column - fromColumn <= width; ++s)
        if (spaces_[s].byte >= from) pick = s;
      if (pick == spaces_.size()) {
        while (s < spaces_.size() && spaces_[s].byte < from) ++s;
        if (s == spaces_.size()) break;
        pick = s;
      }
      // Spaces at the wrap are dropped on both sides.
      size_t first = pick;
      while (first > 0 && spaces_[first - 1].byte + 1 == spaces_[first].byte &&
             spaces_[first - 1].byte >= from)
        --first;
      size_t last = pick;
      while (last + 1 < spaces_.size() && spaces_[last + 1].byte == spaces_[last].byte + 1) ++last;
      writeLine(style, from, spaces_[first].byte, spaces_[first].attrs);
      from = spaces_[last].byte + 1;
      fromColumn = spaces_[last].column + 1;
      style = spaces_[last].attrs;
      s = last + 1;
      if (from >= line_.size()) return;
    }
    writeLine(style, from, line_.size(), 0);
  }

  void writeLine(AttributeSet style, size_t from, size_t to, AttributeSet styleAtEnd) {
    if (from == to) {  // an empty line carries no margin
      endLine();
      return;
    }
    out_text_ += prefix_;
    if (color_ && style != 0) appendStyle(out_text_, style);
    out_text_.append(line_, from, to - from);
    if (color_ && styleAtEnd != 0) out_text_ += "\x1b[0m";
    endLine();
  }

  static void appendStyle(std::string& out, AttributeSet attrs) {
    out += "\x1b[";
    bool first = true;
    for (const AttributeStyle& a : attributeStyles()) {
      if ((attrs & (AttributeSet{1} << a.code)) == 0) continue;
      if (!first) out += ';';
      out += a.ansi;
      first = false;
    }
    out += 'm';
  }

  std::ostream& out_;
  bool color_;
  std::string prefix_;
  int extraLines_ = 0;
  std::string line_;
  std::vector<Space> spaces_;
  int32_t column_ = 0;
  AttributeSet open_ = 0;
  std::string out_text_;
};

}  // namespace

std::unique_ptr<Renderer> makeTextRenderer(std::ostream& out, bool color) {
  return std::make_unique<TextRenderer>(out, color);
}

}  // namespace wmhost
