// OpenDocument output: what each piece of the model becomes in the XML, the
// package's layout byte by byte, and wmview's -f odt / -f fodt through its
// real binary. LibreOffice and the read-back against the JSON model check
// the rest (scripts/stages/60-odf).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "host/render/page_fit.h"
#include "host/render/presentation.h"
#include "host/render/renderer.h"
#include "testkit/hostile_documents.h"
#include "tests/host/host_fixtures.h"

#ifdef WMHOST_HAVE_ODF
#include <zip.h>
#include <zlib.h>

#include "host/render/odf/odf_deflate.h"
#include "host/render/odf/odf_package.h"
#endif

using hostt::runWmview;
using hostt::ScratchDir;
using hostt::writeFile;
using wmhost::Item;
using wmhost::Paragraph;
using wmhost::TabStop;
namespace fs = std::filesystem;

namespace {

#ifdef WMHOST_HAVE_ODF

Item text(std::string s, wmhost::AttributeSet attrs = 0) {
  return Item{Item::Text, std::move(s), attrs, 0, VW_PARA_MODE_NORMAL};
}
Item special(int32_t code) { return Item{Item::Special, {}, 0, code, VW_PARA_MODE_NORMAL}; }

wmhost::DocumentInfo named(const char* name) {
  wmhost::DocumentInfo doc;
  doc.name = name;
  return doc;
}

std::string flatXml(const Paragraph& p) {
  std::ostringstream out;
  auto r = wmhost::makeOdfRenderer(out, true);
  r->begin(named("case.wm"));
  r->paragraph(p);
  r->end();
  EXPECT_EQ(r->failure(), "");
  return out.str();
}

Paragraph withText(std::vector<Item> items) {
  Paragraph p;
  p.breakType = VW_BREAK_PARAGRAPH;
  p.items = std::move(items);
  return p;
}

struct MappingCase {
  const char* what;
  Paragraph paragraph;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

Paragraph laidOut(int32_t left, int32_t right, int32_t indent, int32_t spacing, std::vector<TabStop> tabs,
                  int32_t mode = VW_PARA_MODE_NORMAL) {
  Paragraph p = withText({text("a"), special(VW_SPECIAL_TAB), text("1,5")});
  p.layout.leftMargin = left;
  p.layout.rightMargin = right;
  p.layout.indent = indent;
  p.layout.lineSpacing = spacing;
  p.layout.tabs = std::move(tabs);
  for (Item& item : p.items) item.mode = mode;
  return p;
}

std::vector<MappingCase> mappingCases() {
  const TabStop plain{2880, VW_TAB_PLAIN, 0, ' '};
  return {
      {"margins and indent from column 1, in inches",
       laidOut(720, 8640, 288, 240, {}),
       {"fo:margin-left=\"0.7000in\"", "fo:margin-right=\"0.4000in\"", "fo:text-indent=\"0.0000in\""},
       {}},
      {"a right margin past the text area ends at it: no paragraph reaches into the page's margin",
       laidOut(0, 40000, 0, 240, {}),
       {"fo:margin-right=\"0.0000in\""},
       {"=\"-"}},
      {"a left margin past the right one leaves the text some room",
       laidOut(20000, 1440, 0, 240, {}),
       {"fo:margin-left=\"5.9000in\"", "fo:margin-right=\"0.0000in\""},
       {"=\"-"}},
      {"double spacing", laidOut(0, 9216, 0, 480, {}), {"fo:line-height=\"200.0000%\""}, {}},
      {"spacing below single is single", laidOut(0, 9216, 0, 120, {}), {"fo:line-height=\"100.0000%\""}, {}},
      {"a plain stop is a left stop, measured from the paragraph's edge",
       laidOut(720, 9216, 0, 240, {plain}),
       {"<style:tab-stop style:position=\"1.5000in\" style:type=\"left\"/>"},
       {"leader"}},
      {"a decimal stop aligns on its character",
       laidOut(0, 9216, 0, 240, {{2880, VW_TAB_ALIGNED, ',', ' '}}),
       {"<style:tab-stop style:char=\",\" style:position=\"2.0000in\" style:type=\"char\"/>"},
       {}},
      {"a Latin-1 alignment character is UTF-8",
       laidOut(0, 9216, 0, 240, {{2880, VW_TAB_ALIGNED, 0xb7, ' '}}),
       {"style:char=\"\u00b7\""},
       {}},
      {"an aligned stop without a character it can meet aligns the text's end",
       laidOut(0, 9216, 0, 240, {{2880, VW_TAB_ALIGNED, 0, ' '}, {4320, VW_TAB_ALIGNED, 0x1234, ' '}}),
       {"style:position=\"2.0000in\" style:type=\"right\"",
        "style:position=\"3.0000in\" style:type=\"right\""},
       {"style:char"}},
      {"a leader other than a space is kept",
       laidOut(0, 9216, 0, 240, {{2880, VW_TAB_PLAIN, '.', '.'}}),
       {"style:leader-text=\".\""},
       {}},
      {"stops at or left of the paragraph's start are never reached and left out",
       laidOut(1440, 9216, 0, 240, {{720, VW_TAB_PLAIN, 0, ' '}, {1440, VW_TAB_PLAIN, 0, ' '}, plain}),
       {"<style:tab-stop style:position=\"1.0000in\" style:type=\"left\"/></style:tab-stops>"},
       {"style:position=\"0.0000in\"", "style:position=\"-"}},
      {"a set-off paragraph has a rule at its left",
       laidOut(1440, 9216, 0, 240, {plain}, VW_PARA_MODE_SPECIAL),
       // The rule stands against the text, which keeps its columns, with no
       // padding between (a docx export would lose it, and move the text);
       // stops are measured from the rule.
       {"fo:border-left=\"0.02in solid #888888\"", "fo:margin-left=\"0.9800in\"",
        "style:position=\"1.0200in\""},
       {"padding"}},
      {"a normal paragraph has none", laidOut(0, 9216, 0, 240, {}), {}, {"fo:border-left"}},
      {"specials",
       withText({text("a"), special(VW_SPECIAL_TAB), text("b"), special(VW_SPECIAL_ESC3), text("c"),
                 special(VW_SPECIAL_BYTE7), special(VW_SPECIAL_BYTE6), special(VW_SPECIAL_BYTE5), text("d")}),
       {"a<text:tab/>b<text:line-break/>c\u00a0\u2011\u00add"},
       {}},
      {"markup characters are escaped, Latin-1 is UTF-8, control bytes are their pictures",
       withText({text("<a & \"b\"> \xe9\x01\x0a")}),
       {"&lt;a &amp; \"b\"&gt; \u00e9\u2401\u240a"},
       {}},
      {"spaces a reader would drop are space elements",
       withText(
           {text("  a   b"), special(VW_SPECIAL_TAB), text(" c "), special(VW_SPECIAL_ESC3), text(" d")}),
       {"<text:s/><text:s/>a <text:s/><text:s/>b<text:tab/><text:s/>c <text:line-break/><text:s/>d"},
       {}},
  };
}

TEST(OdfMapping, ModelToXml) {
  for (const MappingCase& c : mappingCases()) {
    SCOPED_TRACE(c.what);
    const std::string xml = flatXml(c.paragraph);
    for (const std::string& s : c.present) EXPECT_NE(xml.find(s), std::string::npos) << s << "\n" << xml;
    for (const std::string& s : c.absent) EXPECT_EQ(xml.find(s), std::string::npos) << s << "\n" << xml;
  }
}

// The style definition of each text:p, in order.
std::vector<std::string> paragraphStyles(const std::string& xml) {
  std::vector<std::string> styles;
  const std::string open = "<text:p text:style-name=\"";
  for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
    const size_t nameAt = at + open.size();
    const std::string name = xml.substr(nameAt, xml.find('"', nameAt) - nameAt);
    const size_t def = xml.find("style:name=\"" + name + "\"");
    styles.push_back(def == std::string::npos ? "" : xml.substr(def, xml.find("</style:style>", def) - def));
  }
  return styles;
}

// Only set-off lines have the rule: a paragraph whose lines change between
// set off and normal at a line break goes on as a new one there.
TEST(OdfMapping, SetOffLinesAloneHaveTheRule) {
  const int32_t N = VW_PARA_MODE_NORMAL, S = VW_PARA_MODE_SPECIAL;
  const struct {
    const char* what;
    std::vector<std::pair<const char*, int32_t>> items;  // "|" is a line break
    std::vector<bool> ruled;                             // per paragraph written
    const char* body;
  } cases[] = {
      {"all normal", {{"a", N}, {"|", N}, {"b", N}}, {false}, "a<text:line-break/>b"},
      {"all set off", {{"a", S}, {"|", S}, {"b", S}}, {true}, "a<text:line-break/>b"},
      {"set off from inside the first line", {{"a", N}, {"b", S}, {"|", N}, {"c", N}}, {true, false}, ""},
      {"normal, set off, normal",
       {{"a", N}, {"|", N}, {"b", S}, {"|", N}, {"c", N}},
       {false, true, false},
       ""},
      {"an empty last line stays with the lines before", {{"a", S}, {"|", N}}, {true}, "a<text:line-break/>"},
      {"an empty line between set-off lines", {{"a", S}, {"|", N}, {"|", N}, {"b", S}}, {true}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Paragraph p;
    p.breakType = VW_BREAK_PARAGRAPH;
    for (const auto& [t, mode] : c.items) {
      p.items.push_back(std::string(t) == "|" ? special(VW_SPECIAL_ESC3) : text(t));
      p.items.back().mode = mode;
    }
    const std::string xml = flatXml(p);
    const auto styles = paragraphStyles(xml);
    ASSERT_EQ(styles.size(), c.ruled.size()) << xml;
    for (size_t i = 0; i < styles.size(); ++i)
      EXPECT_EQ(styles[i].find("fo:border-left") != std::string::npos, c.ruled[i]) << i << ": " << styles[i];
    if (*c.body != '\0') {
      EXPECT_NE(xml.find(c.body), std::string::npos) << xml;
    }
    // The text is all there, in order, whatever the split.
    std::string letters;
    for (const auto& [t, mode] : c.items)
      if (std::string(t) != "|") letters += t;
    std::string shown;
    for (size_t at = xml.find("<office:body>"); at < xml.size(); ++at) {
      if (xml[at] == '<')
        at = xml.find('>', at);
      else
        shown += xml[at];
    }
    EXPECT_EQ(shown, letters);
  }
}

TEST(OdfMapping, EveryAttributeHasItsLookAndRunsKeepTheirOwn) {
  const struct {
    int32_t code;
    const char* property;
  } looks[] = {
      {VW_ATTR_2, "style:text-underline-style=\"solid\""},
      {VW_ATTR_3, "fo:font-style=\"italic\""},
      {VW_ATTR_4, "fo:font-weight=\"bold\""},
      {VW_ATTR_ABOVE, "style:text-position=\"super 58%\""},
      {VW_ATTR_BELOW, "style:text-position=\"sub 58%\""},
      {VW_ATTR_12, "style:text-line-through-style=\"solid\""},
  };
  // Every attribute the other formats show has a look here too.
  for (const wmhost::AttributeStyle& a : wmhost::attributeStyles()) {
    const auto* look =
        std::find_if(std::begin(looks), std::end(looks), [&](auto& l) { return l.code == a.code; });
    ASSERT_NE(look, std::end(looks)) << a.name;
    SCOPED_TRACE(a.name);
    const std::string xml =
        flatXml(withText({text("plain"), text("marked", wmhost::AttributeSet{1} << a.code)}));
    EXPECT_NE(xml.find(look->property), std::string::npos) << xml;
    // The marked run has a span style of its own, the plain one a style without the look.
    EXPECT_NE(xml.find("\">plain</text:span><text:span text:style-name=\""), std::string::npos) << xml;
    const size_t plainStyle = xml.find("<style:style style:name=\"T0\" style:family=\"text\">");
    ASSERT_NE(plainStyle, std::string::npos);
    EXPECT_EQ(
        xml.substr(plainStyle, xml.find("</style:style>", plainStyle) - plainStyle).find(look->property),
        std::string::npos);
  }
}

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// The generator holds a stretch of paragraphs at a time: the stretches'
// streams must join into one document, each style defined once and every
// paragraph under the style of its own layout.
TEST(OdfMapping, ALongDocumentIsOneDocument) {
  std::ostringstream out;
  auto r = wmhost::makeOdfRenderer(out, true);
  r->begin(named("long.wm"));
  constexpr int kParagraphs = 2000;
  for (int i = 0; i < kParagraphs; ++i) {
    Paragraph p = withText(
        {text("paragraph " + std::to_string(i), i % 3 == 0 ? wmhost::AttributeSet{1} << VW_ATTR_4 : 0)});
    p.layout.leftMargin = i % 2 == 0 ? 0 : 1440;
    r->paragraph(p);
  }
  r->end();
  ASSERT_EQ(r->failure(), "");
  const std::string xml = out.str();
  EXPECT_EQ(count(xml, "<text:p "), size_t{kParagraphs});
  EXPECT_EQ(count(xml, "<office:body>"), 1u);
  EXPECT_EQ(count(xml, "<office:automatic-styles>"), 1u);
  EXPECT_EQ(count(xml, "style:master-page-name="), 1u) << "only the first paragraph starts the page";
  EXPECT_EQ(count(xml, "<style:page-layout "), 3u);
  // Two layouts, the first paragraph's with the page: three paragraph
  // styles; two span styles.
  EXPECT_EQ(count(xml, "<style:style style:name=\"P"), 3u) << xml.substr(0, 20000);
  EXPECT_EQ(count(xml, "<style:style style:name=\"T"), 2u);
  // Paragraphs in order, each under the style of its margin.
  size_t at = 0;
  for (int i = 0; i < kParagraphs; ++i) {
    const std::string open = "<text:p text:style-name=\"";
    at = xml.find(open, at);
    ASSERT_NE(at, std::string::npos);
    const size_t nameAt = at + open.size();
    const std::string name = xml.substr(nameAt, xml.find('"', nameAt) - nameAt);
    const size_t def = xml.find("style:name=\"" + name + "\"");
    ASSERT_NE(def, std::string::npos) << name;
    const size_t props = xml.find("fo:margin-left=\"", def);
    EXPECT_EQ(xml.substr(props + 16, 6), i % 2 == 0 ? "0.0000" : "1.0000") << "paragraph " << i;
    at = xml.find("paragraph " + std::to_string(i) + "<", at);
    ASSERT_NE(at, std::string::npos) << i;
  }
}

// The generator holds a few hundred bytes for every element it is given: a
// paragraph of many tabs, line breaks or spaces goes on in the next stretch
// as a new paragraph in the same layout and under the same attributes, and
// where it goes on at a line break, that break is the new paragraph's.
TEST(OdfMapping, AParagraphOfCountlessElementsGoesOnInTheSameLayout) {
  constexpr size_t kItems = 40000;
  const wmhost::AttributeSet bold = wmhost::AttributeSet{1} << VW_ATTR_4;
  const struct {
    const char* what;
    Item item;
    const char* element;
    bool splitTakesOne;  // the element where the paragraph goes on is not written
    size_t plain;        // items written as plain text
  } cases[] = {
      {"tabs", special(VW_SPECIAL_TAB), "<text:tab/>", false, 0},
      {"line breaks", special(VW_SPECIAL_ESC3), "<text:line-break/>", true, 0},
      {"spaces", text(" "), "<text:s/>", false, 1},  // the first, after a letter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Paragraph p;
    p.breakType = VW_BREAK_PARAGRAPH;
    p.layout.leftMargin = 1440;
    p.layout.tabs = {{2880, VW_TAB_PLAIN, 0, ' '}};
    p.items.push_back(text("start", bold));
    for (size_t i = 0; i < kItems; ++i) {
      p.items.push_back(c.item);
      p.items.back().attrs = bold;
    }
    p.items.push_back(text("end", bold));
    const std::string xml = flatXml(p);
    const size_t paragraphs = count(xml, "<text:p ");
    EXPECT_GT(paragraphs, 2u) << "the flood was not cut";
    EXPECT_EQ(count(xml, c.element), (c.splitTakesOne ? kItems - (paragraphs - 1) : kItems) - c.plain);
    EXPECT_NE(xml.find(">start"), std::string::npos);
    EXPECT_NE(xml.find(">end</text:span></text:p>"), std::string::npos);
    // One layout: the first paragraph's style also starts the page.
    const auto styles = paragraphStyles(xml);
    ASSERT_EQ(styles.size(), paragraphs);
    EXPECT_EQ(count(xml, "<style:style style:name=\"P"), 2u);
    for (size_t i = 1; i < styles.size(); ++i) {
      EXPECT_NE(styles[i].find("fo:margin-left=\"1.0000in\""), std::string::npos) << styles[i];
      EXPECT_NE(styles[i].find("style:position=\"1.0000in\""), std::string::npos) << styles[i];
      EXPECT_EQ(styles[i], styles[1]);
    }
    // Every span bold, none left empty by a cut.
    EXPECT_EQ(count(xml, "<style:style style:name=\"T"), 1u);
    EXPECT_NE(xml.find("fo:font-weight=\"bold\""), std::string::npos);
    EXPECT_EQ(count(xml, "<text:span "), paragraphs);
  }
}

// Only a paragraph larger than a stretch is cut: one that merely crosses the
// end of a stretch stays whole and the next stretch starts after it.
TEST(OdfMapping, ParagraphsThatFitAStretchAreNeverCut) {
  std::ostringstream out;
  auto r = wmhost::makeOdfRenderer(out, true);
  r->begin(named("cells.wm"));
  constexpr int kParagraphs = 300;  // far more than one stretch's cost
  for (int i = 0; i < kParagraphs; ++i) {
    Paragraph p;
    p.breakType = VW_BREAK_PARAGRAPH;
    for (int cell = 0; cell < 100; ++cell) {
      p.items.push_back(text("cell" + std::to_string(cell) + " of a table"));
      p.items.push_back(special(VW_SPECIAL_TAB));
    }
    r->paragraph(p);
  }
  r->end();
  ASSERT_EQ(r->failure(), "");
  const std::string xml = out.str();
  EXPECT_EQ(count(xml, "<text:p "), size_t{kParagraphs});
  EXPECT_EQ(count(xml, "<text:tab/>"), size_t{kParagraphs} * 100);
}

std::string flatXml(const std::vector<Paragraph>& pieces) {
  std::ostringstream out;
  auto r = wmhost::makeOdfRenderer(out, true);
  r->begin(named("pieces.wm"));
  for (const Paragraph& p : pieces) r->paragraph(p);
  r->end();
  EXPECT_EQ(r->failure(), "");
  return out.str();
}

Paragraph piece(std::vector<Item> items, int32_t breakType = wmhost::kBreakContinues, int32_t left = 0) {
  Paragraph p = withText(std::move(items));
  p.breakType = breakType;
  p.layout.leftMargin = left;
  return p;
}

// The model hands a very long paragraph on in pieces: they are one
// paragraph, unless a piece's layout differs.
TEST(OdfMapping, APiecesParagraphIsOneParagraph) {
  const int32_t end = VW_BREAK_PARAGRAPH;
  const struct {
    const char* what;
    std::vector<Paragraph> pieces;
    size_t paragraphs;
    const char* body;
  } cases[] = {
      {"a word across two pieces",
       {piece({text("wo")}), piece({text("rd")}, end)},
       1,
       ">wo</text:span><text:span text:style-name=\"T0\">rd</text:span></text:p>"},
      {"spaces across two pieces",
       {piece({text("a ")}), piece({text(" b")}, end)},
       1,
       "a </text:span><text:span text:style-name=\"T0\"><text:s/>b"},
      {"an empty last piece", {piece({text("a")}), piece({}, end)}, 1, ">a</text:span></text:p>"},
      {"the data ends while the paragraph goes on", {piece({text("a")})}, 1, ">a</text:span></text:p>"},
      {"a piece in another layout", {piece({text("a")}), piece({text("b")}, end, 1440)}, 2, ""},
      {"the next paragraph", {piece({text("a")}, end), piece({text("b")}, end)}, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string xml = flatXml(c.pieces);
    EXPECT_EQ(count(xml, "<text:p "), c.paragraphs) << xml;
    EXPECT_EQ(count(xml, "</text:p>"), c.paragraphs) << xml;
    if (*c.body != '\0') {
      EXPECT_NE(xml.find(c.body), std::string::npos) << xml;
    }
  }
}

// Text larger than a stretch goes on in the next one at a space, so no word
// is cut; text without a space is cut where it must be, and none is lost.
TEST(OdfMapping, LongTextGoesOnAtASpace) {
  const struct {
    const char* what;
    std::string unit;
  } cases[] = {{"words", "wordy "}, {"no space", "x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string all;
    while (all.size() < (size_t{3} << 20)) all += c.unit;
    std::vector<Paragraph> pieces;
    for (size_t at = 0; at < all.size(); at += size_t{1} << 20)
      pieces.push_back(piece({text(all.substr(at, size_t{1} << 20))}, at + (size_t{1} << 20) >= all.size()
                                                                          ? VW_BREAK_PARAGRAPH
                                                                          : wmhost::kBreakContinues));
    const std::string xml = flatXml(pieces);
    EXPECT_GT(count(xml, "<text:p "), 1u);
    // The text, with each paragraph's start marked.
    std::string shown;
    for (size_t at = xml.find("<office:body>"); at < xml.size(); ++at) {
      if (xml.compare(at, 7, "<text:p") == 0) shown += '|';
      if (xml.compare(at, 9, "<text:s/>") == 0) shown += ' ';
      if (xml[at] == '<')
        at = xml.find('>', at);
      else
        shown += xml[at];
    }
    std::string unmarked = shown;
    std::erase(unmarked, '|');
    EXPECT_EQ(unmarked, all);
    if (c.unit != "x") {
      for (size_t at = shown.find('|', 1); at != std::string::npos; at = shown.find('|', at + 1))
        EXPECT_EQ(shown[at + 1], ' ') << "cut inside a word at " << at;
    }
  }
}

// The title comes from a file name, which may hold any bytes but 0 and '/'.
TEST(OdfMapping, AnyFileNameMakesAWellFormedTitle) {
  const struct {
    const char* name;
    const char* title;
  } cases[] = {
      {"caf\xc3\xa9 & <co>.wm", "<dc:title>caf\u00e9 &amp; &lt;co&gt;.wm</dc:title>"},
      {"caf\xe9.wm", "<dc:title>caf\u00e9.wm</dc:title>"},  // not UTF-8: Latin-1
      {"a\x01\x1b b", "<dc:title>a\u2401\u241b b</dc:title>"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    auto r = wmhost::makeOdfRenderer(out, true);
    r->begin(named(c.name));
    r->end();
    EXPECT_NE(out.str().find(c.title), std::string::npos) << c.name;
  }
}

// The page's margins are its text area's: from the leftmost line to the
// widest right margin, the document's columns counted from the paper's
// edge; the page style has a name a user can read.
TEST(OdfMapping, ThePageHoldsTheText) {
  std::ostringstream out;
  auto r = wmhost::makeOdfRenderer(out, true);
  wmhost::DocumentInfo doc = named("case.wm");
  doc.extent = wmhost::PageExtent{9, 79, 79};
  r->begin(doc);
  Paragraph p = withText({text("a")});
  p.layout.leftMargin = 9 * 144;
  p.layout.rightMargin = 79 * 144;
  r->paragraph(p);
  r->end();
  const std::string xml = out.str();
  for (const char* s :
       {"fo:page-width=\"8.5000in\"", "fo:page-height=\"11.0000in\"", "fo:margin-left=\"0.9000in\"",
        "fo:margin-right=\"0.6000in\"", "style:display-name=\"Typed Page\"", "<dc:title>case.wm</dc:title>"})
    EXPECT_NE(xml.find(s), std::string::npos) << s << "\n" << xml;
  EXPECT_EQ(xml.find("landscape"), std::string::npos);
  // The paragraph starts at the page's margin and ends at it.
  const auto styles = paragraphStyles(xml);
  ASSERT_EQ(styles.size(), 1u);
  EXPECT_NE(styles[0].find("fo:margin-left=\"0.0000in\" fo:margin-right=\"0.0000in\""), std::string::npos)
      << styles[0];
}

// Through the binary: the report's accounts table, whose lines end at
// column 97, is laid out on its side with every line on the paper; the
// letter stays upright.
TEST(PageFit, TheReportsTableIsOnThePage) {
  ScratchDir dir;
  const fs::path samples = fs::path(WMF_SOURCE_DIR) / "samples";
  const auto xml = [&](const char* name) {
    const auto r = runWmview({"-f", "fodt", (samples / name).string()}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  const std::string report = xml("report.wm");
  for (const char* s : {"fo:page-width=\"11.0000in\"", "fo:page-height=\"8.5000in\"",
                        "style:print-orientation=\"landscape\"", "fo:font-size=\"12.0000pt\""})
    EXPECT_NE(report.find(s), std::string::npos) << s;
  const std::string letter = xml("letter.wm");
  EXPECT_NE(letter.find("fo:page-width=\"8.5000in\""), std::string::npos);
  EXPECT_EQ(letter.find("landscape"), std::string::npos);
}

uint16_t u16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1])
                                                                       << 8);
}

// Text that deflates to many blocks and does not repeat for long.
std::string varied(size_t size, uint32_t seed) {
  std::string s;
  for (uint32_t x = seed; s.size() < size;) {
    x = x * 1103515245u + 12345u;
    s += "<text:p>" + std::to_string(x >> 12) + (x & 0x100 ? " word" : "\xc3\xa9") + "</text:p>";
  }
  s.resize(size);
  return s;
}

// Raw deflate back to bytes, or "inflate failed".
std::string inflated(const std::string& deflated) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
  std::string out;
  char block[1 << 16];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  z.avail_in = static_cast<uInt>(deflated.size());
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(block);
    z.avail_out = sizeof block;
    result = inflate(&z, Z_NO_FLUSH);
    out.append(block, sizeof block - z.avail_out);
  }
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole ? out : "inflate failed";
}

std::string deflatedBytes(const wmhost::OdfDeflater& d) {
  std::string out(d.deflatedSize(), '\0');
  EXPECT_EQ(d.read(0, out.data(), out.size()), out.size());
  return out;
}

// Pieces deflated apart, each in the background or not, laid one after
// another are one stream of their bytes in order, with their joined CRC.
TEST(OdfPackage, PiecesDeflatedApartAreOneStream) {
  const struct {
    const char* what;
    std::vector<size_t> pieces;  // the sizes, the last one ending the stream
    bool background;
  } cases[] = {
      {"one piece", {100000}, false},
      {"one piece in the background, many batches", {5 << 20}, true},
      {"a body deflated first, its head and tail after", {3000, (3 << 20) + 17, 40}, true},
      {"empty pieces", {0, 1000, 0}, true},
      {"nothing at all", {0}, false},
      {"small pieces, their ends at every bit of a byte",
       {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 1597, 2584, 4181, 6765, 1, 0, 17, 4000},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string all, joined;
    uint32_t crc = 0;
    uint64_t size = 0;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const std::string bytes = varied(c.pieces[i], static_cast<uint32_t>(i + 1));
      wmhost::OdfDeflater d(c.background);
      // In uneven writes, as the splicer gives them.
      for (size_t at = 0; at < bytes.size(); at += 65537)
        d.write(bytes.data() + at, std::min<size_t>(65537, bytes.size() - at));
      ASSERT_EQ(d.finish(i + 1 == c.pieces.size()), "");
      EXPECT_EQ(d.size(), bytes.size());
      all += bytes;
      joined += deflatedBytes(d);
      crc = d.crcAfter(crc);
      size += d.size();
    }
    EXPECT_EQ(size, all.size());
    EXPECT_EQ(crc, static_cast<uint32_t>(
                       crc32(0, reinterpret_cast<const Bytef*>(all.data()), static_cast<uInt>(all.size()))));
    EXPECT_TRUE(inflated(joined) == all) << "the pieces do not inflate to their bytes";
  }
}

TEST(OdfPackage, MimetypeFirstStoredThenTheParts) {
  const std::string mimetype = "application/vnd.oasis.opendocument.text";
  // content.xml in two pieces deflated apart, the first in the background.
  const std::string content = varied(300000, 7);
  wmhost::OdfDeflater body(true), tail(false);
  body.write(content.data(), 200000);
  tail.write(content.data() + 200000, content.size() - 200000);
  ASSERT_EQ(body.finish(false), "");
  ASSERT_EQ(tail.finish(true), "");
  std::vector<wmhost::PackagePart> parts = {
      {"content.xml", {}, {&body, &tail}}, {"styles.xml", "<s/>"}, {"META-INF/manifest.xml", "<m/>"}};
  std::ostringstream out;
  ASSERT_EQ(wmhost::writeOdfPackage(mimetype, parts, out), "");
  parts[0].data = content;
  const std::string zipBytes = out.str();

  // The local header of the first entry, as a reader sniffing the type sees it.
  ASSERT_GT(zipBytes.size(), 38 + mimetype.size());
  EXPECT_EQ(zipBytes.substr(0, 4), "PK\x03\x04");
  EXPECT_EQ(u16(zipBytes, 8), 0) << "stored";
  EXPECT_EQ(u16(zipBytes, 26), 8) << "name length";
  EXPECT_EQ(u16(zipBytes, 28), 0) << "no extra field";
  EXPECT_EQ(zipBytes.substr(30, 8), "mimetype");
  EXPECT_EQ(zipBytes.substr(38, mimetype.size()), mimetype);

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &error);
  ASSERT_NE(src, nullptr);
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_NE(z, nullptr) << zip_error_strerror(&error);
  ASSERT_EQ(zip_get_num_entries(z, 0), 4);
  for (zip_uint64_t i = 0; i < 4; ++i) {
    const std::string& name = i == 0 ? std::string("mimetype") : parts[i - 1].name;
    const std::string& data = i == 0 ? mimetype : parts[i - 1].data;
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(z, i, 0, &st), 0);
    EXPECT_EQ(st.name, name);
    EXPECT_EQ(st.comp_method, i == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE) << name;
    std::string back(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, i, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(zip_fread(f, back.data(), back.size()), static_cast<zip_int64_t>(back.size()));
    zip_fclose(f);
    EXPECT_TRUE(back == data) << name << " does not read back";
  }
  zip_close(z);
}

TEST(OdfPackage, AStreamThatFailsIsReported) {
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  std::vector<wmhost::PackagePart> parts = {{"content.xml", "<c/>"}};
  EXPECT_EQ(wmhost::writeOdfPackage("m", parts, out), wmhost::kCannotWriteOutput);
}

// The bytes of one part of a package.
std::string packagePart(const std::string& package, const char* name) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(package.data(), package.size(), 0, &error);
  zip_t* z = src != nullptr ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
  if (z == nullptr) return "not a package";
  std::string data = "no " + std::string(name);
  zip_stat_t st;
  if (zip_stat(z, name, 0, &st) == 0) {
    data.assign(st.size, '\0');
    zip_file_t* f = zip_fopen(z, name, 0);
    if (f == nullptr || zip_fread(f, data.data(), data.size()) != static_cast<zip_int64_t>(data.size()))
      data = "unreadable " + std::string(name);
    if (f != nullptr) zip_fclose(f);
  }
  zip_close(z);
  return data;
}

std::string bodyOf(const std::string& xml) {
  const size_t from = xml.find("<office:body>"), to = xml.find("</office:body>");
  return from == std::string::npos || to == std::string::npos ? "no body" : xml.substr(from, to - from);
}

// Paragraphs of one character each under 100 tab stops, over several of
// the generator's stretches: each paragraph's style was once worked out
// again from its whole property list. Its flat form is kept as a golden
// (WMVIEW_UPDATE_GOLDEN=1 rewrites it), and the package's content.xml holds
// the same body.
TEST(OdfWmview, OneCharacterParagraphsUnderManyStopsAsBefore) {
  ScratchDir dir;
  writeFile(dir / "hyphen_paragraphs.wm", hostile::hyphenParagraphs(2600));
  const auto flat = runWmview({"-f", "fodt", (dir / "hyphen_paragraphs.wm").string()}, dir.path());
  ASSERT_EQ(flat.status, 0) << flat.err;
  EXPECT_GT(count(flat.out, "<text:p "), 1024u) << "fewer paragraphs than three stretches hold";
  const fs::path golden = fs::path(WMHOST_GOLDEN_DIR) / "hyphen_paragraphs.fodt";
  if (std::getenv("WMVIEW_UPDATE_GOLDEN") != nullptr) writeFile(golden, flat.out);
  ASSERT_TRUE(fs::exists(golden)) << golden << " is missing: rerun with WMVIEW_UPDATE_GOLDEN=1 and review it";
  EXPECT_TRUE(flat.out == hostt::readFile(golden)) << "-f fodt differs from " << golden;

  const auto package = runWmview({"-f", "odt", (dir / "hyphen_paragraphs.wm").string()}, dir.path());
  ASSERT_EQ(package.status, 0) << package.err;
  EXPECT_TRUE(bodyOf(packagePart(package.out, "content.xml")) == bodyOf(flat.out));
}

TEST(OdfWmview, ViewAndConvertWriteBothForms) {
  ScratchDir dir;
  writeFile(dir / "doc.wm", hostt::everythingDocument());
  const auto flat = runWmview({"-f", "fodt", (dir / "doc.wm").string()}, dir.path());
  ASSERT_EQ(flat.status, 0) << flat.err;
  EXPECT_EQ(flat.out.rfind("<?xml", 0), 0u);
  EXPECT_NE(flat.out.find("Last words"), std::string::npos);

  const auto one =
      runWmview({"-f", "odt", "-o", (dir / "one.odt").string(), (dir / "doc.wm").string()}, dir.path());
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(hostt::readFile(dir / "one.odt").substr(30, 8), "mimetype");

  const auto batch = runWmview(
      {"convert", "-f", "odt", "-d", (dir / "out").string(), (dir / "doc.wm").string()}, dir.path());
  ASSERT_EQ(batch.status, 0) << batch.err;
  EXPECT_EQ(hostt::readFile(dir / "out" / "doc.odt"), hostt::readFile(dir / "one.odt"))
      << "the same document packs to the same bytes";
}

#else

TEST(OdfWmview, ABuildWithoutSupportSaysSoInOneLine) {
  ScratchDir dir;
  writeFile(dir / "doc.wm", hostt::everythingDocument());
  for (const char* format : {"odt", "fodt"}) {
    const auto r =
        runWmview({"-f", format, "-o", (dir / "x").string(), (dir / "doc.wm").string()}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind(std::string("wmview: -f ") + format +
                              ": this build has no OpenDocument support (it was built without libodfgen)",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(dir / "x"));
  }
}

#endif

}  // namespace
