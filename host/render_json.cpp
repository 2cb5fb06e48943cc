// JSON of the document model, written a paragraph at a time:
//   {"format":"wmview-document","version":1,"name":...,"fileType":120,
//    "typeName":"WORDMARC","paragraphs":[{...},...]}
#include <cstring>
#include <nlohmann/json.hpp>
#include <ostream>

#include "host/presentation.h"
#include "host/renderer.h"

namespace wmhost {
namespace {

using nlohmann::json;

std::string utf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) appendDocumentChar(out, static_cast<unsigned char>(c), false);
  return out;
}

json attributesOf(AttributeSet attrs) {
  json list = json::array();
  for (int32_t code = 0; code < 32; ++code)
    if (attrs & (AttributeSet{1} << code)) list.push_back(code);
  return list;
}

class JsonRenderer : public Renderer {
 public:
  explicit JsonRenderer(std::ostream& out) : out_(out) {}

  void begin(const DocumentInfo& doc) override {
    json head = {{"format", "wmview-document"},
                 {"version", 1},
                 {"name", doc.name},
                 {"fileType", doc.fileInfo.fileType},
                 {"typeName", std::string(doc.fileInfo.typeName, strnlen(doc.fileInfo.typeName, 9))}};
    std::string text = head.dump(-1, ' ', false, json::error_handler_t::replace);
    text.pop_back();  // reopen the object for the paragraph list
    out_ << text << ",\"paragraphs\":[";
  }

  void end() override { out_ << (first_ ? "]}\n" : "\n]}\n"); }

  void paragraph(const Paragraph& p) override {
    json tabs = json::array();
    for (const TabStop& t : p.layout.tabs)
      tabs.push_back(
          {{"position", t.position}, {"type", t.type}, {"alignChar", t.alignChar}, {"leader", t.leader}});
    json items = json::array();
    for (const Item& item : p.items) {
      if (item.kind == Item::Text) {
        items.push_back({{"text", utf8(item.text)}, {"attributes", attributesOf(item.attrs)}});
      } else {
        const SpecialStyle* s = specialStyle(item.special);
        items.push_back({{"special", item.special}, {"name", s != nullptr ? s->name : "unknown"}});
      }
    }
    json para = {{"index", p.index},
                 {"break", p.breakType == VW_BREAK_END      ? "end of data"
                           : p.breakType == kBreakContinues ? "continues"
                                                            : "paragraph"},
                 {"mode", p.mode},
                 {"layout",
                  {{"leftMargin", p.layout.leftMargin},
                   {"rightMargin", p.layout.rightMargin},
                   {"indent", p.layout.indent},
                   {"lineSpacing", p.layout.lineSpacing},
                   {"tabs", tabs}}},
                 {"items", items}};
    out_ << (first_ ? "\n" : ",\n") << para.dump(-1, ' ', false, json::error_handler_t::replace);
    first_ = false;
  }

 private:
  std::ostream& out_;
  bool first_ = true;
};

}  // namespace

std::unique_ptr<Renderer> makeJsonRenderer(std::ostream& out) { return std::make_unique<JsonRenderer>(out); }

}  // namespace wmhost
