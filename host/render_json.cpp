// JSON of the document model, written a paragraph at a time:
//   {"fileType":120,"format":"wmview-document","name":...,"typeName":"WORDMARC",
//    "version":1,"paragraphs":[{...},...]}
#include <cstring>
#include <nlohmann/json.hpp>
#include <ostream>

#include "host/presentation.h"
#include "host/renderer.h"

namespace wmhost {
namespace {

using nlohmann::json;

// Document text must pass through here before appendString, which expects UTF-8. The reserve is
// only a first guess, as a byte may take more than one in UTF-8.
std::string utf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) appendDocumentChar(out, static_cast<unsigned char>(c), false);
  return out;
}

void appendString(std::string& out, const std::string& s) {
  // dump adds the surrounding quotes and the escapes. With the replace handler, invalid UTF-8
  // becomes the replacement character; the default handler would throw.
  out += json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

// begin leaves the object and its paragraph list open and end closes both, so the output is valid
// JSON only once end has run. first_ is not set back, so one renderer serves one document.
class JsonRenderer : public Renderer {
 public:
  explicit JsonRenderer(std::ostream& out) : out_(out) {}

  void begin(const DocumentInfo& doc) override {
    // strnlen stops at 9 bytes, so a type name without a closing zero is not read further. The
    // name goes in as it is, and the replace handler in dump covers bytes that are not UTF-8.
    json head = {{"format", "wmview-document"},
                 {"version", 1},
                 {"name", doc.name},
                 {"fileType", doc.fileInfo.fileType},
                 {"typeName", std::string(doc.fileInfo.typeName, strnlen(doc.fileInfo.typeName, 9))}};
    std::string text = head.dump(-1, ' ', false, json::error_handler_t::replace);
    text.pop_back();  // reopen the object for the paragraph list
    out_ << text << ",\"paragraphs\":[";
  }

  // With no paragraph written the list closes on the same line, as "[]".
  void end() override { out_ << (first_ ? "]}\n" : "\n]}\n"); }

  // The paragraph is written by hand in the key order nlohmann-json gives
  // its objects (sorted), with nlohmann-json escaping the strings: building
  // a json object per run costs more than all the rest of the work.
  void paragraph(const Paragraph& p) override {
    std::string& o = text_;
    o.clear();
    // The comma goes before a paragraph, not after it, because at this point it is not known
    // whether another follows.
    o += first_ ? "\n" : ",\n";
    first_ = false;
    o += "{\"break\":";
    // Any break type other than the two tested is written as "paragraph".
    o += p.breakType == VW_BREAK_END      ? "\"end of data\""
         : p.breakType == kBreakContinues ? "\"continues\""
                                          : "\"paragraph\"";
    o += ",\"index\":" + std::to_string(p.index) + ",\"items\":[";
    for (size_t i = 0; i < p.items.size(); ++i) {
      const Item& item = p.items[i];
      if (i != 0) o += ',';
      if (item.kind == Item::Text) {
        o += "{\"attributes\":[";
        bool firstCode = true;
        // The attribute set is written as the numbers of its set bits, in rising order: bits 0 and
        // 3 give [0,3].
        for (int32_t code = 0; code < 32; ++code) {
          if ((item.attrs & (AttributeSet{1} << code)) == 0) continue;
          if (!firstCode) o += ',';
          o += std::to_string(code);
          firstCode = false;
        }
        o += "],\"text\":";
        appendString(o, utf8(item.text));
        o += '}';
      } else {
        // A special without a style is named "unknown", but its code still goes out under
        // "special", so a reader can tell such items apart.
        const SpecialStyle* st = specialStyle(item.special);
        o += "{\"name\":";
        appendString(o, st != nullptr ? st->name : "unknown");
        o += ",\"special\":" + std::to_string(item.special) + "}";
      }
    }
    const Layout& l = p.layout;
    // Layout values go out as the model stores them, without the rounding to columns that the HTML
    // output applies. Keys added here must keep the sorted order.
    o += "],\"layout\":{\"indent\":" + std::to_string(l.indent) +
         ",\"leftMargin\":" + std::to_string(l.leftMargin) +
         ",\"lineSpacing\":" + std::to_string(l.lineSpacing) +
         ",\"rightMargin\":" + std::to_string(l.rightMargin) + ",\"tabs\":[";
    for (size_t i = 0; i < l.tabs.size(); ++i) {
      const TabStop& t = l.tabs[i];
      if (i != 0) o += ',';
      o += "{\"alignChar\":" + std::to_string(t.alignChar) + ",\"leader\":" + std::to_string(t.leader) +
           ",\"position\":" + std::to_string(t.position) + ",\"type\":" + std::to_string(t.type) + "}";
    }
    o += "]},\"mode\":" + std::to_string(overallMode(p)) + "}";
    out_.write(o.data(), static_cast<std::streamsize>(o.size()));
  }

 private:
  std::ostream& out_;
  // True until the first paragraph; it picks the separator there and the closing form in end.
  bool first_ = true;
  std::string text_;
};

}  // namespace

std::unique_ptr<Renderer> makeJsonRenderer(std::ostream& out) { return std::make_unique<JsonRenderer>(out); }

}  // namespace wmhost
