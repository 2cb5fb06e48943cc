// The shapes typed documents take, rendered through the real binaries: each
// case a document in wmwrite's markup, a format, and what its output must
// and must not hold. Tab tables in Markdown and pandoc's model (with a head
// row or without), raised and lowered text in plain text, the HTML head,
// pandoc's API version and title.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/host_fixtures.h"

using hostt::readFile;
using hostt::RunResult;
using hostt::runShell;
using hostt::ScratchDir;
using hostt::writeFile;

namespace {

// Paragraphs begun with a tab, as a typist indents prose.
const char* const kIndentedProse =
    "@margins 9 72\n@tabs 13\n"
    "{tab}The press room worked two shifts from April to November. Overtime fell by a fifth.{par}\n"
    "{tab}We took on one compositor and one clerk.{par}\n";

// A price list with a total after an empty line, and a stop no row reaches.
const char* const kPriceList =
    "@margins 6 72\n@tabs 30 42 56 66\n@align . . . .\n"
    "Item{tab}Price{tab}Qty{tab}Amount{par}\n"
    "Ink, black{dtab}14.9{tab}2{dtab}29.80{par}\n"
    "Binding{dtab}1.5{tab}12{dtab}18.00{par}\n"
    "{par}\n"
    "Total{dtab}{tab}{dtab}47.80{par}\n";

// Two rows under the same stops whose text runs past the right margin.
const char* const kWrappingRows =
    "@margins 1 40\n@tabs 10\n"
    "Note{tab}this line of words goes on well past the right margin of the page{par}\n"
    "More{tab}and so does this one, which wraps at the margin as prose does{par}\n";

// A memo's head: rows of a tab table, the first of them no head row.
const char* const kMemo =
    "@margins 10 70\n@tabs 19\n"
    "To:{tab}All branch managers{par}\nFrom:{tab}A. Okafor, Works Manager{par}\nDate:{tab}2 March "
    "1987{par}\n";

// A list whose first row a typist marked as its head, in bold or underlined.
const char* const kBoldHead =
    "@margins 6 72\n@tabs 30 42\n"
    "{bold}Item{tab}Price{tab}Qty{/bold}{par}\nInk{tab}14.9{tab}2{par}\nBinding{tab}1.5{tab}12{par}\n";
const char* const kUnderlinedHead =
    "@margins 6 72\n@tabs 30 42\n"
    "{underline:Item}{tab}{underline:Price}{tab}{bold}Qty{/bold}{par}\nInk{tab}14.9{tab}2{par}\n";
// Only a part of the first row is marked: no head.
const char* const kHalfMarkedHead =
    "@margins 6 72\n@tabs 30 42\n"
    "{bold}Item{/bold}{tab}Price{tab}Qty{par}\nInk{tab}14.9{tab}2{par}\n";

// pandoc's Table after its column specifications: a head of one row, or none.
const char* const kOneHeadRow = "[[\"\",[],[]],[[[\"\",[],[]],[[[\"\",[],[]],{\"t\":\"AlignDefault\"}";
const char* const kNoHeadRow = "[[\"\",[],[]],[]],[[[\"\",[],[]],0,[],[";

// Each direction has a run of one digit and a run of letters, because plain text writes the two
// differently: above:2 becomes a superscript character and above:th becomes ^(th), and the lowered
// runs do the same with H₂O and x_(ab). The first run follows a year, so a lost mark would read as
// 19212, which the plain text case forbids.
const char* const kScripts =
    "@margins 1 72\n"
    "Records began in 1921{above:2}, the mast is 5.2 metres{above:th} high, H{below:2}O, x{below:ab}.{par}\n";

// Besides its attributes, the first paragraph holds a required space, written as byte 7, which
// pandoc's model must keep as U+00A0 inside the single word 10 kg. In the second paragraph the
// line break ends the set-off mode, so the expected BlockQuote closes after "off" and leaves
// "back" outside.
const char* const kMarks =
    "@margins 1 72\n"
    "{attr2:u}{attr3:i}{attr4}bold{/attr4} {attr12:s} E = mc{above:2} 10{byte 7}kg{par}\n"
    "{paramode}set off{br}\nback{par}\n";

struct Case {
  const char* what;
  const char* markup;
  // These reach the shell unquoted, so a value holding a space would be split into two arguments.
  std::vector<std::string> args;
  // Each text is searched for from the start of the output, so the order of the list does not
  // matter and is not checked.
  std::vector<std::string> holds;
  std::vector<std::string> lacks;
};

const Case kCases[] = {
    {"indented prose is paragraphs, not a table",
     kIndentedProse,
     {"-f", "md"},
     {"The press room", "\n\nWe took on"},
     {"|"}},
    {"indented prose in GitHub's Markdown too", kIndentedProse, {"-f", "gfm"}, {"We took on"}, {"|"}},
    {"a table has no column that no row fills, and its total stays in it",
     kPriceList,
     {"-f", "md"},
     {"| Item | Price | Qty | Amount |\n| --- | ---: | --- | ---: |\n", "| Binding | 1.5 | 12 | 18.00 |\n",
      "| Total |  |  | 47.80 |\n"},
     {"|  |\n", "Total  "}},
    {"rows whose text wraps past the margin are prose",
     kWrappingRows,
     {"-f", "md"},
     {"Note", "this line of words"},
     {"|"}},
    {"pandoc's model: the tab table as a Table, its numbers to the right",
     kPriceList,
     {"-f", "pandoc"},
     {"\"t\":\"Table\"", "[{\"t\":\"AlignLeft\"},{\"t\":\"ColWidthDefault\"}],[{\"t\":\"AlignRight\"}",
      "{\"t\":\"Str\",\"c\":\"Total\"}", "1,2,[]]"},
     {"Para"}},
    {"pandoc's model: a memo's head is a table without a head row",
     kMemo,
     {"-f", "pandoc"},
     {"\"t\":\"Table\"", kNoHeadRow, "{\"t\":\"Str\",\"c\":\"To:\"}"},
     {kOneHeadRow}},
    {"pandoc's model: a bold first row is the head",
     kBoldHead,
     {"-f", "pandoc"},
     {kOneHeadRow},
     {kNoHeadRow}},
    {"pandoc's model: an underlined first row is the head",
     kUnderlinedHead,
     {"-f", "pandoc"},
     {kOneHeadRow},
     {kNoHeadRow}},
    {"pandoc's model: a first row marked in part is no head",
     kHalfMarkedHead,
     {"-f", "pandoc"},
     {kNoHeadRow},
     {kOneHeadRow}},
    {"Markdown's tables keep their header row",
     kMemo,
     {"-f", "md"},
     {"| To: | All branch managers |\n| --- |"},
     {}},
    {"pandoc's model: the file name is the title, for the writers that need one",
     kMemo,
     {"-f", "pandoc"},
     {"\"pagetitle\":{\"t\":\"MetaString\",\"c\":\"doc.wm\"}",
      "\"title\":{\"t\":\"MetaString\",\"c\":\"doc.wm\"}"},
     {}},
    {"pandoc's model: indented prose is paragraphs",
     kIndentedProse,
     {"-f", "pandoc"},
     {"\"t\":\"Para\""},
     {"Table"}},
    {"pandoc's model: the marks, required spaces and set-off lines",
     kMarks,
     {"-f", "pandoc"},
     {"{\"t\":\"Underline\",\"c\":[{\"t\":\"Str\",\"c\":\"u\"}]}", "{\"t\":\"Emph\"", "{\"t\":\"Strong\"",
      "{\"t\":\"Strikeout\"", "{\"t\":\"Superscript\",\"c\":[{\"t\":\"Str\",\"c\":\"2\"}]}",
      "{\"t\":\"Str\",\"c\":\"10\u00a0kg\"}",
      "{\"t\":\"BlockQuote\",\"c\":[{\"t\":\"Para\",\"c\":[{\"t\":\"Str\",\"c\":\"set\"},{\"t\":\"Space\"},"
      "{\"t\":\"Str\",\"c\":\"off\"}]}]}",
      "\"pandoc-api-version\":[1,22]"},
     {}},
    {"pandoc's model for pandoc 3",
     kMarks,
     {"-f", "pandoc", "--pandoc-api", "1.23"},
     {"\"pandoc-api-version\":[1,23]"},
     {}},
    {"plain text marks raised and lowered runs",
     kScripts,
     {"-f", "text", "--color=never"},
     {"1921\u00b2,", "metres^(th)", "H\u2082O", "x_(ab)."},
     {"19212"}},
    {"colour keeps the styles",
     kScripts,
     {"-f", "text", "--color=always"},
     {"1921\x1b[35m2\x1b[0m"},
     {"\u00b2", "^("}},
    {"HTML says how to fit a phone's screen",
     kScripts,
     {"-f", "html"},
     {"<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">", "<sup>2</sup>"},
     {}},
};

TEST(RenderingCases, EachShapeRendersAsItShould) {
  for (const Case& c : kCases) {
    // The file names are the same for each case, so a new folder keeps one case from reading the
    // document of another.
    ScratchDir dir;
    writeFile(dir / "doc.wmt", std::string(c.markup));
    // The && stops at a writer that fails, so the status checked below covers both programs.
    std::string command = "\"$WMWRITE\" doc.wmt -o doc.wm && \"$WMVIEW\" --no-pager";
    for (const std::string& a : c.args) command += " " + a;
    const RunResult r = runShell(command + " doc.wm", dir.path());
    // A case that does not run ends the whole test, whereas a text missing or unwanted is recorded
    // and the remaining cases still run.
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    for (const std::string& s : c.holds)
      EXPECT_NE(r.out.find(s), std::string::npos) << c.what << ": " << s << "\n" << r.out;
    for (const std::string& s : c.lacks)
      EXPECT_EQ(r.out.find(s), std::string::npos) << c.what << ": " << s << "\n" << r.out;
  }
}

}  // namespace
