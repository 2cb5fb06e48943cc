// OpenDocument text: the document model as the calls a document importer
// makes on a text interface, from which the generator writes the document's
// frame and its styles as OpenDocument XML; the body's XML the renderer
// writes itself (OdfBody), under the styles' names. Lengths are twips
// converted to inches. The page is the one host/render/page_fit.h chooses
// for every paged format, its margins those of the text area, so that the
// document's own margins, indents and tab stops become paragraph properties
// measured from there and no paragraph reaches into a page margin; the text
// is set in a monospace face whose cell is one column wide, as in HTML.
#include <librevenge/librevenge.h>

#include <algorithm>
#include <cstring>
#include <libodfgen/libodfgen.hxx>
#include <ostream>
#include <unordered_map>

#include "host/render/damage_note.h"
#include "host/render/document_title.h"
#include "host/render/odf/odf_body.h"
#include "host/render/odf/odf_package.h"
#include "host/render/odf/odf_splice.h"
#include "host/render/odf/odf_style_ids.h"
#include "host/render/page_fit.h"
#include "host/render/presentation.h"
#include "host/render/renderer.h"

namespace wmhost {
namespace {

using librevenge::RVNGPropertyList;
using librevenge::RVNGPropertyListVector;
using librevenge::RVNGString;

constexpr double kTwipsPerInch = 1440.0;
constexpr double kPointsPerInch = 72.0;

// A paragraph's margins leave it at least this much room for its text.
constexpr double kNarrowestText = 0.5;

// The page style's name, as Writer lists it.
constexpr const char* kPageStyleName = "Typed Page";

// Single spacing is 100%; the text renderer draws at most nine lines for one.
constexpr double kMostLineHeight = 9.0;

constexpr const char* kFontName = "Liberation Mono";

// The rule at the left of set-off lines. It stands against the text, with
// no padding: a word processor that measures the indent to the text, not to
// the rule, then still finds the text where it stands here.
constexpr double kRuleWidth = 0.02;

struct AttributeProperties {
  int32_t code;
  const char* properties[4][2];
};

// The attributes' looks as host/presentation names them.
constexpr AttributeProperties kAttributeProperties[] = {
    {VW_ATTR_2,
     {{"style:text-underline-type", "single"},
      {"style:text-underline-style", "solid"},
      {"style:text-underline-width", "auto"},
      {"style:text-underline-color", "font-color"}}},
    {VW_ATTR_3, {{"fo:font-style", "italic"}}},
    {VW_ATTR_4, {{"fo:font-weight", "bold"}}},
    {VW_ATTR_ABOVE, {{"style:text-position", "super 58%"}}},
    {VW_ATTR_BELOW, {{"style:text-position", "sub 58%"}}},
    {VW_ATTR_12, {{"style:text-line-through-type", "single"}, {"style:text-line-through-style", "solid"}}},
};

// The characters the specials other than tab and line break stand for.
struct SpecialText {
  int32_t code;
  const char* utf8;
};
constexpr SpecialText kSpecialText[] = {
    {VW_SPECIAL_BYTE7, "\u00a0"},  // required space
    {VW_SPECIAL_BYTE6, "\u2011"},  // required hyphen
    {VW_SPECIAL_BYTE5, "\u00ad"},  // soft hyphen
};

// A part of the package as XML text.
class XmlWriter : public OdfDocumentHandler {
 public:
  void startDocument() override { text_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"; }
  void endDocument() override {}
  void startElement(const char* name, const RVNGPropertyList& attributes) override {
    xml_.start(text_, name, attributes);
  }
  void endElement(const char* name) override { xml_.end(text_, name); }
  void characters(const RVNGString& characters) override { xml_.characters(text_, characters.cstr()); }
  std::string& text() { return text_; }

 private:
  XmlText xml_;
  std::string text_;
};

RVNGPropertyList textProperties(AttributeSet attrs, double facePoints) {
  RVNGPropertyList props;
  props.insert("style:font-name", kFontName);
  props.insert("fo:font-size", facePoints, librevenge::RVNG_POINT);
  for (const AttributeProperties& a : kAttributeProperties) {
    if ((attrs & (AttributeSet{1} << a.code)) == 0) continue;
    for (const auto& kv : a.properties)
      if (kv[0] != nullptr) props.insert(kv[0], kv[1]);
  }
  return props;
}

// A tab stop's alignment character as the text renderer honours it: a
// document byte that can stand in the text, else none (the stop aligns the
// text's end).
bool alignsOnChar(const TabStop& t) {
  return t.alignChar >= 0x20 && t.alignChar <= 0xff && t.alignChar != 0x7f;
}

class OdfRenderer : public Renderer {
 public:
  OdfRenderer(std::ostream& out, bool flat)
      : out_(out),
        flat_(flat),
        bodyDeflater_(flat ? nullptr : std::make_unique<OdfDeflater>(true)),
        splicer_(bodyDeflater_.get()) {}

  void begin(const DocumentInfo& doc) override {
    name_ = documentTitle(doc.name);
    if (doc.damage) description_ = damageDescription(*doc.damage);
    if (doc.noteDamage && doc.damage) note_ = damageLine(*doc.damage);
    page_ = choosePage(doc.extent.value_or(PageExtent{}));
    scale_ = page_.fontSize / 12;
    originX_ = page_.originX / kPointsPerInch;
    pageLeft_ = page_.textLeft / kPointsPerInch;
    textWidth_ = (page_.textRight - page_.textLeft) / kPointsPerInch;
  }

  bool measuresPage() const override { return true; }

  // A paragraph style belongs to a whole paragraph, and only set-off lines
  // have the rule: where a line break changes between set-off lines and
  // normal ones, the paragraph goes on as a new one, in the same layout. A
  // very long paragraph comes in pieces: its last lines stay open for the
  // next piece.
  void paragraph(const Paragraph& p) override {
    if (!generator_) startStretch();
    lastStart_ = p.layout.leftMargin + p.layout.indent;
    const size_t n = p.items.size();
    for (size_t from = 0;;) {
      const bool setOff = lineSetOff(p, from);
      size_t to = lineEnd(p, from);
      // An empty line goes with the lines before it.
      while (to < n && (lineEnd(p, to + 1) == to + 1 || lineSetOff(p, to + 1) == setOff))
        to = lineEnd(p, to + 1);
      writeLines(p, from, to, setOff, to == n && p.breakType == kBreakContinues);
      if (to == n) break;
      from = to + 1;  // past the line break that ended them
    }
    if (open_) return;  // a stretch ends between paragraphs
    if (++stretchParagraphs_ >= kStretchParagraphs || stretchCost_ >= kStretchCost) endStretch();
  }

  void end() override {
    if (!generator_ && stretches_ == 0) startStretch();  // a document without paragraphs
    if (open_) closeParagraph();
    open_ = false;
    if (!note_.empty()) {
      if (!generator_) startStretch();
      writeNote();
    }
    if (generator_) endStretch();
    if (flat_) {
      failure_ = splicer_.writeTo([this](const char* data, size_t size) {
        out_.write(data, static_cast<std::streamsize>(size));
        return static_cast<bool>(out_);
      });
      return;
    }
    // content.xml: the body was deflated as it came; what comes before it
    // and after it is deflated now.
    OdfDeflater head(false), tail(false);
    const auto into = [](OdfDeflater& d) {
      return [&d](const char* data, size_t size) {
        d.write(data, size);
        return true;
      };
    };
    failure_ = splicer_.writeHead(into(head));
    if (failure_.empty()) failure_ = head.finish(false);
    if (failure_.empty()) failure_ = bodyDeflater_->finish(false);
    if (failure_.empty()) failure_ = splicer_.writeTail(into(tail));
    if (failure_.empty()) failure_ = tail.finish(true);
    if (!failure_.empty()) return;
    std::vector<PackagePart> parts;
    parts.push_back({"content.xml", {}, {&head, bodyDeflater_.get(), &tail}});
    parts.push_back({"styles.xml", std::move(styles_.text())});
    parts.push_back({"meta.xml", std::move(meta_.text())});
    parts.push_back({"META-INF/manifest.xml", std::move(manifest_.text())});
    failure_ = writeOdfPackage("application/vnd.oasis.opendocument.text", parts, out_);
  }

  std::string failure() const override { return failure_; }

 private:
  // The document's twips on this page.
  double inches(double twips) const { return twips * scale_ / kTwipsPerInch; }

  static bool isLineBreak(const Item& item) {
    return item.kind == Item::Special && item.special == VW_SPECIAL_ESC3;
  }
  // The index of the line break that ends the line starting at `from`, or
  // the number of items.
  static size_t lineEnd(const Paragraph& p, size_t from) {
    while (from < p.items.size() && !isLineBreak(p.items[from])) ++from;
    return from;
  }
  // A line is set off from the item that switched the mode on.
  static bool lineSetOff(const Paragraph& p, size_t from) {
    for (size_t i = from, end = lineEnd(p, from); i < end; ++i)
      if (isSetOff(p.items[i])) return true;
    return false;
  }

  // The lines from `from` to `to` as one paragraph, or as the rest of the
  // one the last piece left open where they have its layout; left open for
  // the next piece when `goesOn`.
  void writeLines(const Paragraph& p, size_t from, size_t to, bool setOff, bool goesOn) {
    layout_ = &p.layout;
    layoutSetOff_ = setOff;
    if (!open_ || setOff != openSetOff_ || !sameLayout(p.layout, openLayout_)) {
      if (open_) closeParagraph();
      paragraphStyle_ = kNoStyle;
      openParagraph();
    }
    open_ = false;
    size_t i = from;
    while (i < to) {
      // One span for each run of items under the same attributes.
      spanAttrs_ = p.items[i].attrs;
      openSpan();
      for (; i < to && p.items[i].attrs == spanAttrs_; ++i) {
        // Text goes on at a space in it, unless it has none for so long.
        if (stretchCost_ >= (p.items[i].kind == Item::Text ? kLongestWordCost : kMostStretchCost)) {
          continueInNextStretch();
          // The new paragraph ends the line: a line break there would add one.
          if (isLineBreak(p.items[i])) continue;
        }
        addItem(p.items[i]);
      }
      flushText();
      closeSpan();
    }
    if (goesOn) {
      open_ = true;
      openSetOff_ = setOff;
      openLayout_ = p.layout;
    } else {
      closeParagraph();
    }
  }

  static bool sameLayout(const Layout& a, const Layout& b) {
    const auto sameStop = [](const TabStop& s, const TabStop& t) {
      return s.position == t.position && s.type == t.type && s.alignChar == t.alignChar &&
             s.leader == t.leader;
    };
    return a.leftMargin == b.leftMargin && a.rightMargin == b.rightMargin && a.indent == b.indent &&
           a.lineSpacing == b.lineSpacing &&
           std::equal(a.tabs.begin(), a.tabs.end(), b.tabs.begin(), b.tabs.end(), sameStop);
  }

  // The style of the paragraph being written in this generator: its
  // properties are made once for each layout and mode the generator meets.
  size_t layoutStyle() {
    const auto put = [this](const auto& value) {
      layoutKey_.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    const Layout& l = *layout_;
    layoutKey_.clear();
    put(layoutSetOff_);
    for (int32_t v : {l.leftMargin, l.rightMargin, l.indent, l.lineSpacing}) put(v);
    for (const TabStop& t : l.tabs) {
      put(t.position);
      for (uint16_t v : {t.type, t.alignChar, t.leader}) put(v);
    }
    if (auto it = layoutStyle_.find(layoutKey_); it != layoutStyle_.end()) return it->second;
    auto known = layoutProperties_.find(layoutKey_);
    if (known == layoutProperties_.end()) {
      // A document of countless layouts keeps only its latest ones.
      if (layoutProperties_.size() >= kLayoutsKept) layoutProperties_.clear();
      RVNGPropertyList properties = paragraphProperties(l, layoutSetOff_);
      const std::string spelled = properties.getPropString().cstr();
      known = layoutProperties_.emplace(layoutKey_, std::make_pair(std::move(properties), spelled)).first;
    }
    const size_t style = paragraphStyles_.of(known->second.first, known->second.second, *generator_);
    layoutStyle_.emplace(layoutKey_, style);
    return style;
  }

  // The generator is given a paragraph or span only where it makes a style
  // it has not made yet, in the order the document meets them, so that it
  // makes the styles it would make from every one: the stretch's first
  // paragraph (it starts the page, and its style with it), the first of
  // each style after it, and a span of each style. The body takes the slot
  // where the generator's stream will name the style.
  void openParagraph() {
    if (paragraphStyle_ == kNoStyle) paragraphStyle_ = layoutStyle();
    const size_t k = paragraphStyle_;
    if (paragraphSlot_.size() <= k) paragraphSlot_.resize(k + 1, kNoSlot);
    size_t slot = paragraphSlot_[k];
    if (!stretchStarted_ || slot == kNoSlot) {
      slot = feedParagraph();
      if (stretchStarted_) paragraphSlot_[k] = slot;
      stretchStarted_ = true;
    }
    body_.openParagraph(slot);
    stretchCost_ += kElementCost;
    afterSpace_ = true;
  }
  void closeParagraph() {
    if (fedParagraphOpen_) generator_->closeParagraph();
    fedParagraphOpen_ = false;
    body_.closeParagraph();
  }
  void openSpan() {
    auto [it, added] = spanStyleOf_.try_emplace(spanAttrs_, 0);
    if (added) it->second = spanStyles_.of(textProperties(spanAttrs_, page_.fontSize), *generator_);
    const size_t s = it->second;
    if (s == spanSlot_.size()) {  // a style new to the generator
      if (!fedParagraphOpen_) feedParagraph();
      generator_->openSpan(spanStyles_.opener(s));
      generator_->closeSpan();
      spanSlot_.push_back(slots_++);
    }
    body_.openSpan(spanSlot_[s]);
    stretchCost_ += kElementCost;
  }
  void closeSpan() { body_.closeSpan(); }

  size_t feedParagraph() {
    generator_->openParagraph(paragraphStyles_.opener(paragraphStyle_));
    fedParagraphOpen_ = true;
    return slots_++;
  }

  // A cut document's closing line: a paragraph a line below the text, at
  // the last paragraph's margin, in the document's face.
  void writeNote() {
    Layout layout;
    layout.leftMargin = lastStart_;
    layout.rightMargin = kWidestColumn * kTwipsPerColumn;
    RVNGPropertyList props = paragraphProperties(layout, false);
    props.insert("fo:margin-top", page_.lineHeight / kPointsPerInch);
    paragraphStyle_ = paragraphStyles_.of(props, *generator_);
    openParagraph();
    spanAttrs_ = 0;
    openSpan();
    body_.text(note_);
    closeSpan();
    closeParagraph();
  }

  // A paragraph too large for one generator goes on in the next one as a
  // new paragraph in the same layout, under the same attributes: the line
  // it was on ends there (at a line break or a space, where one stands).
  void continueInNextStretch() {
    flushText();
    closeSpan();
    closeParagraph();
    endStretch();
    startStretch();
    openParagraph();
    openSpan();
  }

  // A position of the document, in inches from the page's left margin.
  double fromPageMargin(double twips) const { return originX_ + inches(twips) - pageLeft_; }

  RVNGPropertyList paragraphProperties(const Layout& l, bool setOff) {
    // Indent and left margin together place every line of the paragraph, as
    // in the other formats. A right margin past the text area is the text
    // area's: the page is made wide enough for every line, not for every
    // margin.
    double left = std::clamp(fromPageMargin(static_cast<double>(l.leftMargin) + l.indent), 0.0,
                             textWidth_ - kNarrowestText);
    double right = std::clamp(textWidth_ - fromPageMargin(l.rightMargin), 0.0, textWidth_);
    if (textWidth_ - right - left < kNarrowestText) right = textWidth_ - left - kNarrowestText;

    RVNGPropertyList props;
    // A set-off paragraph's rule stands in the columns left of its text, so
    // its text stays in its columns (the page's margin leaves it room).
    const double edge = setOff ? std::max(0.0, left - kRuleWidth) : left;
    props.insert("fo:margin-left", edge);
    props.insert("fo:margin-right", right);
    props.insert("fo:text-indent", 0.0);
    props.insert("fo:margin-top", 0.0);
    props.insert("fo:margin-bottom", 0.0);
    props.insert("fo:line-height", std::clamp(l.lineSpacing / double{kTwipsPerLine}, 1.0, kMostLineHeight),
                 librevenge::RVNG_PERCENT);
    if (setOff) props.insert("fo:border-left", "0.02in solid #888888");
    // Stops are measured from the paragraph's edge (its rule's, when set
    // off); those at or left of where its text starts are never reached.
    RVNGPropertyListVector stops;
    for (const TabStop& t : l.tabs) {
      const double at = fromPageMargin(t.position);
      if (at <= left) continue;
      RVNGPropertyList stop;
      stop.insert("style:position", at - edge);
      if (t.type != VW_TAB_ALIGNED) {
        stop.insert("style:type", "left");
      } else if (alignsOnChar(t)) {
        stop.insert("style:type", "char");
        std::string c;
        appendDocumentChar(c, static_cast<unsigned char>(t.alignChar), false);
        stop.insert("style:char", c.c_str());
      } else {
        stop.insert("style:type", "right");
      }
      if (t.leader != ' ' && t.leader > 0x20 && t.leader <= 0xff && t.leader != 0x7f) {
        std::string c;
        appendDocumentChar(c, static_cast<unsigned char>(t.leader), false);
        stop.insert("style:leader-text", c.c_str());
        stop.insert("style:leader-style", "solid");
      }
      stops.append(stop);
    }
    if (stops.count() != 0) props.insert("style:tab-stops", stops);
    return props;
  }

  void addItem(const Item& item) {
    if (item.kind == Item::Text) {
      const std::string& text = item.text;
      for (size_t i = 0; i < text.size(); ++i) {
        // A run of printable ASCII but the space is its own UTF-8.
        size_t plain = i;
        while (plain < text.size() && text[plain] > ' ' && text[plain] < 0x7f) ++plain;
        if (plain > i) {
          text_.append(text, i, plain - i);
          afterSpace_ = false;
          i = plain - 1;
          continue;
        }
        const char c = text[i];
        if (c == ' ') {
          if (stretchCost_ + text_.size() >= kMostStretchCost) {
            flushText();
            continueInNextStretch();
          }
          // A reader of the XML drops a space at the paragraph's start or
          // after another one: those are written as space elements.
          if (afterSpace_) {
            flushText();
            body_.space();
            stretchCost_ += kElementCost;
          } else {
            text_ += ' ';
          }
          afterSpace_ = true;
          continue;
        }
        char* end = putDocumentChar(utf8_, static_cast<unsigned char>(c), true);
        text_.append(utf8_, static_cast<size_t>(end - utf8_));
        afterSpace_ = false;
      }
      return;
    }
    if (item.special == VW_SPECIAL_TAB) {
      flushText();
      body_.tab();
      stretchCost_ += kElementCost;
      afterSpace_ = true;
    } else if (item.special == VW_SPECIAL_ESC3) {
      flushText();
      body_.lineBreak();
      stretchCost_ += kElementCost;
      afterSpace_ = true;
    } else {
      for (const SpecialText& s : kSpecialText) {
        if (s.code != item.special) continue;
        text_ += s.utf8;
        afterSpace_ = false;
      }
    }
  }

  void flushText() {
    if (text_.empty()) return;
    body_.text(text_);
    stretchCost_ += kElementCost + text_.size();
    text_.clear();
  }

  // The generator keeps everything it is given until its document ends, and
  // the body waits for its styles' names: each generator takes a stretch of
  // at most this many paragraphs or this cost, and the splicer joins their
  // output. The cost is a byte per byte of text and more for every element
  // (paragraph, span, tab, line break, space, piece of text); a paragraph of
  // specials is cut as soon as one of text. Where the stretches end decides
  // which styles each stream holds, and so their names and order: the
  // bounds are those of the generator that was given every element, which
  // held a few hundred bytes for each.
  static constexpr size_t kStretchParagraphs = 512;
  static constexpr size_t kStretchCost = size_t{1} << 18;
  static constexpr size_t kElementCost = 64;
  // A stretch ends after the paragraph that reaches its cost; one paragraph
  // alone larger than that goes on in the next stretch once it reaches this.
  static constexpr size_t kMostStretchCost = 2 * kStretchCost;
  static constexpr size_t kLongestWordCost = 2 * kMostStretchCost;

  void startStretch() {
    generator_ = std::make_unique<OdtGenerator>();
    paragraphStyles_.clear();
    spanStyles_.clear();
    spanStyleOf_.clear();
    layoutStyle_.clear();
    paragraphStyle_ = kNoStyle;
    paragraphSlot_.clear();
    spanSlot_.clear();
    slots_ = 0;
    stretchStarted_ = false;
    const bool first = stretches_++ == 0;
    generator_->addDocumentHandler(&splicer_.nextStream(), flat_ ? ODF_FLAT_XML : ODF_CONTENT_XML);
    if (!flat_ && first) {
      generator_->addDocumentHandler(&styles_, ODF_STYLES_XML);
      generator_->addDocumentHandler(&meta_, ODF_META_XML);
      generator_->addDocumentHandler(&manifest_, ODF_MANIFEST_XML);
    }
    generator_->startDocument(RVNGPropertyList());
    RVNGPropertyList meta;
    if (!name_.empty()) meta.insert("dc:title", name_.c_str());
    if (!description_.empty()) meta.insert("dc:description", description_.c_str());
    meta.insert("meta:generator", "wmview");
    generator_->setDocumentMetaData(meta);

    RVNGPropertyList page;
    page.insert("librevenge:master-page-name", kPageStyleName);
    page.insert("fo:page-width", page_.width / kPointsPerInch);
    page.insert("fo:page-height", page_.height / kPointsPerInch);
    if (page_.landscape) page.insert("style:print-orientation", "landscape");
    page.insert("fo:margin-left", pageLeft_);
    page.insert("fo:margin-right", (page_.width - page_.textRight) / kPointsPerInch);
    page.insert("fo:margin-top", page_.marginY / kPointsPerInch);
    page.insert("fo:margin-bottom", page_.marginY / kPointsPerInch);
    generator_->openPageSpan(page);
  }

  void endStretch() {
    generator_->closePageSpan();
    generator_->endDocument();
    generator_.reset();
    body_.writeTo(splicer_.bodyStyleNames(),
                  [this](const char* data, size_t size) { splicer_.addBody(data, size); });
    stretchParagraphs_ = 0;
    stretchCost_ = 0;
  }

  std::ostream& out_;
  bool flat_;
  std::string name_;
  std::string description_;  // what a cut document's metadata says of it
  std::string note_;         // its closing line, or ""
  int32_t lastStart_ = 0;    // twips: where the last paragraph's lines start
  PageSetup page_;
  double scale_ = 1;  // the document's lengths on the page, as a share of those at 12 pt
  // Inches from the paper's left edge to column 0 and to the text area, and
  // the text area's width.
  double originX_ = 0, pageLeft_ = 0, textWidth_ = 0;
  std::unique_ptr<OdtGenerator> generator_;
  size_t stretches_ = 0, stretchParagraphs_ = 0, stretchCost_ = 0;
  // The layout and mode of the paragraph being written, and its style in
  // this generator.
  const Layout* layout_ = nullptr;
  bool layoutSetOff_ = false;
  static constexpr size_t kNoStyle = ~size_t{0};
  size_t paragraphStyle_ = kNoStyle;
  AttributeSet spanAttrs_ = 0;  // of the span being written
  // The styles this generator has been given, and the style of each layout
  // and mode (by their bytes) and of each set of attributes it has met.
  OdfStyleIds paragraphStyles_{OdfStyleIds::Kind::Paragraph}, spanStyles_{OdfStyleIds::Kind::Span};
  std::unordered_map<std::string, size_t> layoutStyle_;
  std::string layoutKey_;
  // Each layout and mode's properties, spelled out, for every generator.
  static constexpr size_t kLayoutsKept = 256;
  std::unordered_map<std::string, std::pair<RVNGPropertyList, std::string>> layoutProperties_;
  std::unordered_map<AttributeSet, size_t> spanStyleOf_;
  // The stretch's body, and where the generator's stream names each style:
  // the paragraph styles' (after the first paragraph's) and the span
  // styles', by index.
  OdfBody body_;
  static constexpr size_t kNoSlot = ~size_t{0};
  std::vector<size_t> paragraphSlot_, spanSlot_;
  size_t slots_ = 0;
  bool stretchStarted_ = false, fedParagraphOpen_ = false;
  // A paragraph whose next piece is still to come, its lines' mode and layout.
  bool open_ = false, openSetOff_ = false;
  Layout openLayout_;
  // A package's body is deflated as it comes, on a thread of its own.
  std::unique_ptr<OdfDeflater> bodyDeflater_;
  OdfSplicer splicer_;
  XmlWriter styles_, meta_, manifest_;
  std::string text_;
  bool afterSpace_ = true;
  char utf8_[kLongestDocumentChar];
  std::string failure_;
};

}  // namespace

std::unique_ptr<Renderer> makeOdfRenderer(std::ostream& out, bool flat) {
  return std::make_unique<OdfRenderer>(out, flat);
}

}  // namespace wmhost

// The module's one entry point (host/render/render_module.h).
extern "C" __attribute__((visibility("default"))) wmhost::Renderer* wmhostMakeOdfRenderer(std::ostream& out,
                                                                                          bool flat) {
  return wmhost::makeOdfRenderer(out, flat).release();
}
