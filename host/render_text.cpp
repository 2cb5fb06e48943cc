// Plain text: one line per paragraph (and per line break inside it), the
// left margin and indent as leading spaces, tabs as spaces up to their stop,
// extra blank lines for line spacing above single, and the attributes as
// ANSI styles when colour is on.
#include <ostream>

#include "host/presentation.h"
#include "host/renderer.h"
#include "host/text_layout.h"

namespace wmhost {
namespace {

class TextRenderer : public Renderer {
 public:
  TextRenderer(std::ostream& out, bool color) : out_(out), color_(color) {}

  void paragraph(const Paragraph& p) override {
    line_.clear();
    const ParagraphColumns cols = layoutColumns(p);
    const std::string prefix = std::string(paragraphModeStyle(p.mode).textPrefix) +
                               std::string(static_cast<size_t>(cols.startColumn), ' ');
    const int32_t spacing = p.layout.lineSpacing;
    const int extraLines = spacing > kTwipsPerLine ? (spacing + kTwipsPerLine / 2) / kTwipsPerLine - 1 : 0;
    auto endLine = [&] {
      line_ += '\n';
      for (int i = 0; i < extraLines && i < 8; ++i) line_ += '\n';
    };
    if (!p.items.empty()) line_ += prefix;
    for (size_t i = 0; i < p.items.size(); ++i) {
      const Item& item = p.items[i];
      if (item.kind == Item::Text) {
        const bool styled = color_ && item.attrs != 0;
        if (styled) openStyle(item.attrs);
        for (char c : item.text) appendDocumentChar(line_, static_cast<unsigned char>(c), true);
        if (styled) line_ += "\x1b[0m";
      } else if (item.special == VW_SPECIAL_TAB) {
        line_.append(static_cast<size_t>(cols.tabWidths[i]), ' ');
      } else if (item.special == VW_SPECIAL_ESC3) {
        endLine();
        line_ += prefix;
      } else if (const SpecialStyle* s = specialStyle(item.special)) {
        line_ += s->text;
      }
    }
    endLine();
    out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
  }

 private:
  void openStyle(AttributeSet attrs) {
    line_ += "\x1b[";
    bool first = true;
    for (const AttributeStyle& a : attributeStyles()) {
      if ((attrs & (AttributeSet{1} << a.code)) == 0) continue;
      if (!first) line_ += ';';
      line_ += a.ansi;
      first = false;
    }
    line_ += 'm';
  }

  std::ostream& out_;
  bool color_;
  std::string line_;
};

}  // namespace

std::unique_ptr<Renderer> makeTextRenderer(std::ostream& out, bool color) {
  return std::make_unique<TextRenderer>(out, color);
}

}  // namespace wmhost
