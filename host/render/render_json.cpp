// JSON of the document model, version 2, written a paragraph at a time:
//   {"format":"wmview-document","version":2,"name":...,"fileType":120,
//    "typeName":"WORDMARC","units":{...},"paragraphs":[{...},...]}
// Every code comes with its name. A layout or tab list is written when it
// changes, by the first paragraph under it ("newLayout", "newTabs"), and
// referred to by number from the paragraphs that follow, so a paragraph
// costs its own content and little more (renderer.h states the bound).
// schema/wmview-document.schema.json is the schema of this output.
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

#include "host/render/presentation.h"
#include "host/render/renderer.h"

namespace wmhost {
namespace {

using nlohmann::json;

std::string utf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) appendDocumentChar(out, static_cast<unsigned char>(c), false);
  return out;
}

void appendString(std::string& out, const std::string& s) {
  out += json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

void appendCode(std::string& out, int32_t code, const char* name) {
  out += "{\"code\":";
  out += std::to_string(code);
  out += ",\"name\":\"";
  out += name != nullptr ? name : "unknown";
  out += "\"}";
}

const char* tabKindName(uint16_t type) {
  switch (type) {
    case VW_TAB_PLAIN: return "plain";
    case VW_TAB_ALIGNED: return "aligned";
    default: return nullptr;
  }
}

bool sameStops(const std::vector<TabStop>& a, const std::vector<TabStop>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].position != b[i].position || a[i].type != b[i].type || a[i].alignChar != b[i].alignChar ||
        a[i].leader != b[i].leader)
      return false;
  return true;
}

class JsonRenderer : public Renderer {
 public:
  explicit JsonRenderer(std::ostream& out) : out_(out) {}

  void begin(const DocumentInfo& doc) override {
    std::string& o = text_;
    o = "{\"format\":\"wmview-document\",\"version\":2,\"name\":";
    appendString(o, doc.name);
    o += ",\"fileType\":" + std::to_string(doc.fileInfo.fileType) + ",\"typeName\":";
    appendString(o, std::string(doc.fileInfo.typeName, strnlen(doc.fileInfo.typeName, 9)));
    o += ",\"units\":{\"length\":\"twip\",\"twipsPerColumn\":" + std::to_string(kTwipsPerColumn) +
         ",\"twipsPerLine\":" + std::to_string(kTwipsPerLine) + "},\"paragraphs\":[";
    out_.write(o.data(), static_cast<std::streamsize>(o.size()));
  }

  void damage(const Truncation& t) override { damage_ = t; }

  // The damage is known once the data has been read to its end, so it comes
  // after the paragraphs: null for a whole document, left out for a chunk
  // rendered alone.
  void end() override {
    std::string& o = text_;
    o = first_ ? "]" : "\n]";
    if (damage_ && !damage_->endsInsideRecord) {
      o += ",\"damage\":null";
    } else if (damage_) {
      o += ",\"damage\":{\"endsInsideRecord\":true,\"offset\":" + std::to_string(damage_->dataEnd);
      if (damage_->recordStart) o += ",\"recordOffset\":" + std::to_string(*damage_->recordStart);
      o += '}';
    }
    o += "}\n";
    out_.write(o.data(), static_cast<std::streamsize>(o.size()));
  }

  // Written by hand with nlohmann-json escaping the strings: building a
  // json object per run costs more than all the rest of the work.
  void paragraph(const Paragraph& p) override {
    std::string& o = text_;
    o.clear();
    o += first_ ? "\n" : ",\n";
    first_ = false;
    // "break" is left out where it is a paragraph end, as most are.
    o += "{\"index\":" + std::to_string(p.index);
    if (p.breakType == VW_BREAK_END)
      o += ",\"break\":\"end of data\"";
    else if (p.breakType == kBreakContinues)
      o += ",\"break\":\"continues\"";
    const Layout& l = p.layout;
    if (tabsId_ < 0 || !sameStops(l.tabs, tabs_)) {
      tabs_ = l.tabs;
      ++tabsId_;
      o += ",\"newTabs\":{\"id\":" + std::to_string(tabsId_) + ",\"stops\":[";
      for (size_t i = 0; i < l.tabs.size(); ++i) {
        const TabStop& t = l.tabs[i];
        if (i != 0) o += ',';
        o += "{\"position\":" + std::to_string(t.position) + ",\"kind\":";
        appendCode(o, t.type, tabKindName(t.type));
        o +=
            ",\"alignChar\":" + std::to_string(t.alignChar) + ",\"leader\":" + std::to_string(t.leader) + "}";
      }
      o += "]}";
      layoutTabs_ = -1;  // a new tab list makes a new layout
    }
    if (layoutTabs_ != tabsId_ || l.leftMargin != layout_.leftMargin ||
        l.rightMargin != layout_.rightMargin || l.indent != layout_.indent ||
        l.lineSpacing != layout_.lineSpacing) {
      layout_ = Layout{l.leftMargin, l.rightMargin, l.indent, l.lineSpacing, {}};
      layoutTabs_ = tabsId_;
      ++layoutId_;
      o += ",\"newLayout\":{\"id\":" + std::to_string(layoutId_) +
           ",\"leftMargin\":" + std::to_string(l.leftMargin) +
           ",\"rightMargin\":" + std::to_string(l.rightMargin) + ",\"indent\":" + std::to_string(l.indent) +
           ",\"lineSpacing\":" + std::to_string(l.lineSpacing) + ",\"tabs\":" + std::to_string(tabsId_) + "}";
    }
    o += ",\"layout\":" + std::to_string(layoutId_) + ",\"segments\":[";
    for (size_t i = 0; i < p.items.size(); ++i) {
      const Item& item = p.items[i];
      const bool opens = i == 0 || item.mode != p.items[i - 1].mode;
      if (opens) {
        if (i != 0) o += "]},";
        o += "{\"mode\":";
        appendCode(o, item.mode, paragraphModeName(item.mode));
        o += ",\"items\":[";
      } else {
        o += ',';
      }
      if (item.kind == Item::Text) {
        o += "{\"text\":";
        appendString(o, utf8(item.text));
        o += ",\"attributes\":[";
        bool firstCode = true;
        for (int32_t code = 0; code < 32; ++code) {
          if ((item.attrs & (AttributeSet{1} << code)) == 0) continue;
          if (!firstCode) o += ',';
          const AttributeStyle* a = attributeStyle(code);
          appendCode(o, code, a != nullptr ? a->name : nullptr);
          firstCode = false;
        }
        o += "]}";
      } else {
        const SpecialStyle* st = specialStyle(item.special);
        o += "{\"special\":";
        appendCode(o, item.special, st != nullptr ? st->name : nullptr);
        o += '}';
      }
    }
    o += p.items.empty() ? "]}" : "]}]}";
    out_.write(o.data(), static_cast<std::streamsize>(o.size()));
  }

 private:
  static const char* paragraphModeName(int32_t mode) {
    for (const ParagraphModeStyle& m : paragraphModeStyles())
      if (m.mode == mode) return m.name;
    return nullptr;
  }

  std::ostream& out_;
  std::optional<Truncation> damage_;
  bool first_ = true;
  std::string text_;
  // The tab list and layout written last, and their numbers.
  std::vector<TabStop> tabs_;
  int64_t tabsId_ = -1;
  Layout layout_;
  int64_t layoutId_ = -1;
  int64_t layoutTabs_ = -1;
};

}  // namespace

std::unique_ptr<Renderer> makeJsonRenderer(std::ostream& out) { return std::make_unique<JsonRenderer>(out); }

}  // namespace wmhost
