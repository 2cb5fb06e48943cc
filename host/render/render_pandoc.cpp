// Pandoc's JSON document model (`pandoc -f json`), for its writers of Word,
// EPUB, LaTeX and the rest: a Para per paragraph, a LineBreak per line break,
// set-off lines in a BlockQuote (one across paragraphs while they last), the
// attributes as Underline, Emph, Strong, Superscript, Subscript and
// Strikeout, tab tables (host/render/tab_table.h) as a Table with their
// columns' alignments (a head row only where the first row looks like one),
// required spaces and hyphens as their characters.
// Words become Str and runs of spaces and tabs one Space, as pandoc's own
// readers make them. Written by hand a block at a time, so it streams; a
// paragraph that shows nothing writes nothing, and empty cells next to each
// other are one cell spanning their columns.
#include <ostream>
#include <string>

#include "host/render/damage_note.h"
#include "host/render/document_title.h"
#include "host/render/presentation.h"
#include "host/render/renderer.h"
#include "host/render/tab_table.h"

namespace wmhost {
namespace {

constexpr size_t kOutputBatch = size_t{1} << 16;

// The element of each attribute, in the order they nest (outermost first).
struct AttributeElement {
  int32_t code;
  const char* element;
};
constexpr AttributeElement kElements[] = {
    {VW_ATTR_2, "Underline"},       {VW_ATTR_3, "Emph"},
    {VW_ATTR_4, "Strong"},          {VW_ATTR_12, "Strikeout"},
    {VW_ATTR_ABOVE, "Superscript"}, {VW_ATTR_BELOW, "Subscript"},
};

constexpr const char* kNoAttr = "[\"\",[],[]]";

class PandocRenderer : public Renderer, private TableSink {
 public:
  PandocRenderer(std::ostream& out, int apiMinor) : out_(out), apiMinor_(apiMinor), tables_(*this) {}

  void begin(const DocumentInfo& doc) override {
    o_ = "{\"pandoc-api-version\":[1," + std::to_string(apiMinor_) + "],\"meta\":{";
    if (doc.damage) {
      appendMetaString("description", damageDescription(*doc.damage));
      if (!doc.name.empty()) o_ += ',';
    }
    // The name titles the document: pandoc's standalone writers and those
    // that need a title (EPUB) take it from `title`, an HTML page from
    // `pagetitle`.
    if (!doc.name.empty()) {
      const std::string title = documentTitle(doc.name);
      appendMetaString("pagetitle", title);
      o_ += ',';
      appendMetaString("title", title);
    }
    o_ += "},\"blocks\":[";
    if (doc.noteDamage && doc.damage) note_ = damageLine(*doc.damage);
  }

  void paragraph(const Paragraph& p) override {
    tables_.paragraph(p);
    if (o_.size() >= kOutputBatch) flush();
  }

  // A cut document's closing line is a paragraph of its own.
  void end() override {
    tables_.end();
    closeQuote();
    if (!note_.empty()) {
      element();
      o_ += "{\"t\":\"Para\",\"c\":";
      startInlines();
      textChars(note_, 0, note_.size());
      endInlines();
      o_ += "}";
    }
    o_ += "]}\n";
    flush();
  }

 private:
  // A document byte inside a JSON string: UTF-8, the controls as their
  // pictures (as the text output shows them), quote and backslash escaped.
  static void appendChar(std::string& out, unsigned char byte) {
    if (byte == '"' || byte == '\\') out += '\\';
    appendDocumentChar(out, byte, true);
  }

  // "key":{"t":"MetaString","c":"text"}, the text UTF-8 without controls.
  void appendMetaString(const char* key, const std::string& text) {
    o_ += std::string("\"") + key + "\":{\"t\":\"MetaString\",\"c\":\"";
    for (const char c : text) {
      if (c == '"' || c == '\\') o_ += '\\';
      o_ += c;
    }
    o_ += "\"}";
  }

  void flush() {
    out_.write(o_.data(), static_cast<std::streamsize>(o_.size()));
    o_.clear();
  }

  // A comma before every element of a list but its first.
  void element() {
    if (!firstInList_) o_ += ',';
    firstInList_ = false;
  }

  void startBlock(bool setOff) {
    if (setOff != inQuote_) {
      if (inQuote_) {
        closeQuote();
      } else {
        element();
        o_ += "{\"t\":\"BlockQuote\",\"c\":[";
        inQuote_ = true;
        firstInList_ = true;
      }
    }
    element();
  }

  void closeQuote() {
    if (!inQuote_) return;
    o_ += "]}";
    inQuote_ = false;
    firstInList_ = false;
  }

  // Inline content. A word waits in word_ until a space or a mark ends it;
  // spaces wait until something follows them on the line.
  void startInlines() {
    o_ += "[";
    firstInList_ = true;
    spacePending_ = false;
    lineStart_ = true;
  }
  void endInlines() {
    flushWord();
    o_ += "]";
    firstInList_ = false;
  }

  void flushWord() {
    if (word_.empty()) return;
    putSpace();
    element();
    o_ += "{\"t\":\"Str\",\"c\":\"";
    o_ += word_;
    o_ += "\"}";
    word_.clear();
  }

  void putSpace() {
    if (spacePending_ && !lineStart_) {
      element();
      o_ += "{\"t\":\"Space\"}";
    }
    spacePending_ = false;
    lineStart_ = false;
  }

  void space() {
    flushWord();
    spacePending_ = true;
  }

  void textChars(const std::string& t, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      const auto c = static_cast<unsigned char>(t[i]);
      if (c == ' ')
        space();
      else
        appendChar(word_, c);
    }
  }

  // Marks go around the run without its outer spaces, as in pandoc's own
  // model of "a **b** c".
  void run(const Item& item) {
    const std::string& t = item.text;
    const size_t first = t.find_first_not_of(' ');
    bool marked = false;
    for (const AttributeElement& e : kElements) marked = marked || (item.attrs & (AttributeSet{1} << e.code));
    if (!marked || first == std::string::npos) {
      textChars(t, 0, t.size());
      return;
    }
    const size_t last = t.find_last_not_of(' ') + 1;
    textChars(t, 0, first);
    flushWord();
    putSpace();
    int open = 0;
    for (const AttributeElement& e : kElements) {
      if ((item.attrs & (AttributeSet{1} << e.code)) == 0) continue;
      element();
      o_ += "{\"t\":\"";
      o_ += e.element;
      o_ += "\",\"c\":[";
      firstInList_ = true;
      ++open;
    }
    textChars(t, first, last);
    flushWord();
    for (; open > 0; --open) o_ += "]}";
    firstInList_ = false;
    textChars(t, last, t.size());
  }

  void inline_(const Item& item) {
    if (item.kind == Item::Text) {
      run(item);
      return;
    }
    switch (item.special) {
      case VW_SPECIAL_TAB: space(); break;
      case VW_SPECIAL_BYTE7: word_ += "\u00a0"; break;
      case VW_SPECIAL_BYTE6: word_ += "\u2011"; break;
      case VW_SPECIAL_BYTE5: word_ += "\u00ad"; break;
      default: break;
    }
  }

  // A paragraph as blocks: its lines grouped by mode; lines that show
  // nothing are left out.
  void text(const Paragraph& p) override {
    const bool any = forEachShownLine(p, [&](size_t begin, size_t end, bool setOff, bool startsBlock) {
      if (startsBlock) {
        if (!firstLine_) endPara();
        startBlock(setOff);
        o_ += "{\"t\":\"Para\",\"c\":";
        startInlines();
      } else {
        flushWord();
        element();
        o_ += "{\"t\":\"LineBreak\"}";
        spacePending_ = false;
        lineStart_ = true;
      }
      firstLine_ = false;
      for (size_t i = begin; i < end; ++i) inline_(p.items[i]);
    });
    if (any) endPara();
    firstLine_ = true;
  }

  void endPara() {
    endInlines();
    o_ += "}";
  }

  void tableStart(const TableShape& shape) override {
    closeQuote();
    element();
    o_ += "{\"t\":\"Table\",\"c\":[";
    o_ += kNoAttr;
    o_ += ",[null,[]],[";
    for (size_t k = 0; k < shape.alignedRight.size(); ++k) {
      if (k != 0) o_ += ',';
      o_ += shape.alignedRight[k] ? "[{\"t\":\"AlignRight\"}" : "[{\"t\":\"AlignLeft\"}";
      o_ += ",{\"t\":\"ColWidthDefault\"}]";
    }
    o_ += "],[";
    o_ += kNoAttr;
    o_ += ",[";
    rows_ = 0;
    headed_ = shape.headed;
    if (!headed_) openBody();
  }

  // The table's head ends and its one body begins.
  void openBody() {
    o_ += "]],[[";
    o_ += kNoAttr;
    o_ += ",0,[],[";
  }

  // The first row is the table's head where it looks like one, the others
  // (or all) its one body.
  void tableRow(const Paragraph& p, const std::vector<ItemRange>& cells) override {
    if (rows_++ > (headed_ ? 1 : 0)) o_ += ',';
    o_ += '[';
    o_ += kNoAttr;
    o_ += ",[";
    for (size_t k = 0; k < cells.size();) {
      if (k != 0) o_ += ',';
      o_ += '[';
      o_ += kNoAttr;
      o_ += ",{\"t\":\"AlignDefault\"},1,";
      size_t span = 1;
      if (!cellShows(p, cells[k])) {
        while (k + span < cells.size() && !cellShows(p, cells[k + span])) ++span;
        o_ += std::to_string(span) + ",[]]";
      } else {
        o_ += "1,[{\"t\":\"Plain\",\"c\":";
        startInlines();
        for (size_t i = cells[k].first; i < cells[k].second; ++i) inline_(p.items[i]);
        endInlines();
        o_ += "}]]";
      }
      k += span;
    }
    o_ += "]]";
    if (headed_ && rows_ == 1) openBody();
  }

  void tableEnd() override {
    o_ += "]]],[";
    o_ += kNoAttr;
    o_ += ",[]]]}";
    firstInList_ = false;
  }

  std::ostream& out_;
  int apiMinor_;
  TabTables tables_;
  std::string o_;
  std::string word_;
  bool firstInList_ = true;
  bool inQuote_ = false;
  bool spacePending_ = false;
  bool lineStart_ = true;
  bool firstLine_ = true;  // of the paragraph being written
  uint64_t rows_ = 0;      // of the open table
  bool headed_ = false;    // its first row is its head
  std::string note_;       // the closing line of a cut document, or ""
};

}  // namespace

std::unique_ptr<Renderer> makePandocRenderer(std::ostream& out, int apiMinor) {
  return std::make_unique<PandocRenderer>(out, apiMinor);
}

}  // namespace wmhost
