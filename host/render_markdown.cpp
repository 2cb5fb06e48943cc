// Markdown (the pandoc dialect): one Markdown paragraph per paragraph, a
// hard line break ("\" at the end of the line) per line break, "> " for set-off
// paragraphs, attribute marks around each run. Every ASCII punctuation mark
// that could start markup or be turned into typographic quotes and dashes is
// escaped, so a reader gets back the same text.
#include <ostream>

#include "host/presentation.h"
#include "host/renderer.h"
#include "host/text_layout.h"

namespace wmhost {
namespace {

bool needsEscape(unsigned char c) {
  switch (c) {
    case '\\':
    case '`':
    case '*':
    case '_':
    case '{':
    case '}':
    case '[':
    case ']':
    case '(':
    case ')':
    case '<':
    case '>':
    case '#':
    case '+':
    case '-':
    case '.':
    case '!':
    case '|':
    case '~':
    case '^':
    case '$':
    case '"':
    case '\'':
    case '&':
    case '@':
    case '=': return true;
    default: return false;
  }
}

class MarkdownRenderer : public Renderer {
 public:
  explicit MarkdownRenderer(std::ostream& out) : out_(out) {}

  void paragraph(const Paragraph& p) override {
    size_t lastVisible = 0;
    if (!findLastVisible(p, lastVisible)) return;
    md_.clear();
    const ParagraphColumns cols = layoutColumns(p);
    const char* prefix = paragraphModeStyle(overallMode(p)).mdPrefix;
    md_ += prefix;
    lineStart_ = true;
    for (size_t i = 0; i < p.items.size(); ++i) {
      const Item& item = p.items[i];
      if (item.kind == Item::Text) {
        appendRun(item);
      } else if (item.special == VW_SPECIAL_TAB) {
        if (!lineStart_) md_.append(static_cast<size_t>(cols.tabWidths[i]), ' ');
      } else if (item.special == VW_SPECIAL_ESC3) {
        // A break needs text on both sides: a backslash that ends a paragraph
        // or stands alone on its line reads as a backslash.
        if (!lineStart_ && i < lastVisible) {
          md_ += specialStyle(VW_SPECIAL_ESC3)->markdown;
          md_ += prefix;
          lineStart_ = true;
        }
      } else if (const SpecialStyle* s = specialStyle(item.special)) {
        md_ += s->markdown;
        if (*s->markdown != 0) lineStart_ = false;
      }
    }
    md_ += "\n\n";
    out_.write(md_.data(), static_cast<std::streamsize>(md_.size()));
  }

 private:
  static bool isVisible(const Item& item) {
    if (item.kind == Item::Text) return item.text.find_first_not_of(' ') != std::string::npos;
    return item.special == VW_SPECIAL_BYTE7 || item.special == VW_SPECIAL_BYTE6;
  }

  // The last item that shows something; false when none does.
  static bool findLastVisible(const Paragraph& p, size_t& last) {
    for (size_t i = p.items.size(); i-- > 0;) {
      if (isVisible(p.items[i])) {
        last = i;
        return true;
      }
    }
    return false;
  }

  void appendText(const std::string& text, size_t from, size_t to, bool escapeSpaces) {
    for (size_t i = from; i < to; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      // Spaces that open a line would make it a code block.
      if (c == ' ' && lineStart_) continue;
      lineStart_ = false;
      if (c == ' ' && escapeSpaces) {
        md_ += "\\ ";
        continue;
      }
      if (needsEscape(c)) md_ += '\\';
      appendDocumentChar(md_, c, true);
    }
  }

  // Marks go around the run without its outer spaces: emphasis next to a
  // space would not be read as emphasis.
  void appendRun(const Item& item) {
    const std::string& t = item.text;
    size_t first = t.find_first_not_of(' ');
    if (item.attrs == 0 || first == std::string::npos) {
      appendText(t, 0, t.size(), false);
      return;
    }
    size_t last = t.find_last_not_of(' ') + 1;
    appendText(t, 0, first, false);
    bool escapeSpaces = false;
    for (const AttributeStyle& a : attributeStyles()) {
      if ((item.attrs & (AttributeSet{1} << a.code)) == 0) continue;
      md_ += a.mdOpen;
      escapeSpaces = escapeSpaces || a.mdEscapeSpaces;
    }
    appendText(t, first, last, escapeSpaces);
    const auto styles = attributeStyles();
    for (auto it = styles.rbegin(); it != styles.rend(); ++it)
      if (item.attrs & (AttributeSet{1} << it->code)) md_ += it->mdClose;
    appendText(t, last, t.size(), false);
  }

  std::ostream& out_;
  std::string md_;
  bool lineStart_ = true;
};

}  // namespace

std::unique_ptr<Renderer> makeMarkdownRenderer(std::ostream& out) {
  return std::make_unique<MarkdownRenderer>(out);
}

}  // namespace wmhost
