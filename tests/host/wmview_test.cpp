// wmview end to end, through its real binary: goldens for every sample in
// every format, output that real parsers accept, identify, convert, atomic
// output, chunks and random access, errors, and inputs that must neither
// crash nor hang it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "host/render/presentation.h"
#include "host/render/renderer.h"
#include "tests/host/host_fixtures.h"
#include "wmfilter/wmfilter.h"

using hostt::lines;
using hostt::readFile;
using hostt::RunResult;
using hostt::runWmview;
using hostt::ScratchDir;
using hostt::writeFile;
namespace fs = std::filesystem;
using wmwriter::DocBuilder;
using DocFormat = wmwriter::Format;

namespace {

struct FormatCase {
  const char* name;
  const char* extension;  // of the golden
  // Passed after the format and before the document's path.
  std::vector<std::string> extraArgs;
};

// Two formats appear twice, so `extension` is what tells their goldens apart. A new row needs an
// extension of its own, or two rows would share one golden and an update run would keep just the
// later output. Colour is set explicitly for both text rows so that the golden does not hang on
// the default.
const FormatCase kFormats[] = {
    {"text", "txt", {"--color=never"}},
    {"text", "ansi.txt", {"--color=always"}},
    {"html", "html", {}},
    {"md", "md", {}},
    {"gfm", "gfm.md", {}},
    {"json", "json", {}},
    {"trace", "jsonl", {}},
    {"trace", "chunked.jsonl", {"--chunked"}},
};

// Every committed sample, and the builder's document that uses every output.
std::vector<fs::path> documents(const ScratchDir& dir) {
  std::vector<fs::path> docs = hostt::samples();
  // The stem "everything" also names the goldens of this document, for example everything.gfm.md.
  const fs::path every = dir / "everything.wm";
  writeFile(every, hostt::everythingDocument());
  docs.push_back(every);
  return docs;
}

// Options come first and the document last. The pager is turned off in each run, so `out` holds
// wmview's own output.
RunResult render(const fs::path& doc, const std::string& format, const std::vector<std::string>& extra,
                 const ScratchDir& dir) {
  std::vector<std::string> args = {"--no-pager", "-f", format};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(doc.string());
  return runWmview(args, dir.path());
}

// The text output with the raised and lowered runs unmarked, as the
// models hold them: the colour output without its styles.
std::string textWithoutScriptMarks(const fs::path& doc, const ScratchDir& dir) {
  const RunResult styled = render(doc, "text", {"--color=always"}, dir);
  EXPECT_EQ(styled.status, 0) << styled.err;
  std::string out;
  for (size_t i = 0; i < styled.out.size(); ++i) {
    // A style sequence is skipped up to its closing 'm', and the loop's own ++i then steps past
    // that 'm'. For "\x1b[1mbold" at 0, find gives 3 and copying resumes at 4 with the 'b'.
    if (styled.out.compare(i, 2, "\x1b[") == 0) {
      i = styled.out.find('m', i);
      continue;
    }
    out += styled.out[i];
  }
  return out;
}

// A run of blanks becomes one space, written only when a further character follows. Leading and
// trailing blanks therefore vanish: "  a \n b " gives "a b". No-break spaces are not blanks here
// and are kept as they are.
std::string collapseWhitespace(const std::string& s) {
  std::string out;
  bool space = true;
  for (char c : s) {
    if (c == ' ' || c == '\n' || c == '\t') {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// The words of a text, ASCII letters and digits alone, in order.
std::vector<std::string> wordsOf(const std::string& s) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : s) {
    // The cast is needed because isalnum is undefined for negative values, which the bytes of
    // UTF-8 sequences can be where char is signed. Such bytes count as separators, like
    // punctuation.
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  // A text that ends in a letter or digit has no separator after it to push its last word.
  if (!word.empty()) words.push_back(word);
  return words;
}

// Markdown as wmview writes it, read back to its text: escapes undone, marks
// and block-quote prefixes dropped, entities decoded.
std::string markdownToText(const std::string& md) {
  std::string out;
  bool lineStart = true;
  for (size_t i = 0; i < md.size(); ++i) {
    const char c = md[i];
    // `lineStart` stays true after a prefix is dropped, so nested quotes such as "> > text" lose
    // each of their prefixes. A "> " further along a line is text and is kept.
    if (lineStart && md.compare(i, 2, "> ") == 0) {
      ++i;
      continue;
    }
    lineStart = false;
    // Escapes are handled before the marks, so "\\*" yields a literal star instead of being
    // dropped as emphasis. A backslash before a newline is a hard line break: the newline is
    // copied and the next character counts as the start of a line.
    if (c == '\\' && i + 1 < md.size()) {
      out += md[++i];
      lineStart = md[i] == '\n';
    } else if (md.compare(i, 13, "]{.underline}") == 0) {
      // The mark is 13 characters long; 12 are skipped here and the loop's ++i takes the last. If
      // it were left in, "underline" would turn up as a word of the document. A ']' without this
      // suffix is copied as text.
      i += 12;
    } else if (md.compare(i, 6, "&nbsp;") == 0) {
      out += "\u00a0";
      i += 5;
    } else if (md.compare(i, 7, "&#8209;") == 0) {
      out += "\u2011";
      i += 6;
    } else if (c == '[' || c == '*' || c == '~' || c == '^') {
    } else {
      out += c;
      lineStart = c == '\n';
    }
  }
  return out;
}

// Removes the bar that the text output puts before special paragraphs, which the JSON text built
// by jsonToText does not carry. It is looked for only at the first non-space of a line, so the
// same characters later in a line survive.
std::string textWithoutModePrefix(const std::string& text) {
  std::string out;
  const std::string bar = wmhost::paragraphModeStyle(VW_PARA_MODE_SPECIAL).textPrefix;
  for (std::string line : lines(text)) {
    const size_t first = line.find_first_not_of(' ');
    // `first` is npos for an empty or all-space line, which has no prefix to remove and is copied
    // unchanged.
    if (first != std::string::npos && line.compare(first, bar.size(), bar) == 0)
      line.erase(first, bar.size());
    out += line;
    out += '\n';
  }
  return out;
}

// The text of the JSON model, as the text output shows it.
std::string jsonToText(const nlohmann::json& doc) {
  std::string out;
  for (const auto& p : doc.at("paragraphs")) {
    for (const auto& segment : p.at("segments")) {
      for (const auto& item : segment.at("items")) {
        if (item.contains("text")) {
          // The bytes are read as unsigned so that those of UTF-8 sequences, 0x80 and up, are not
          // taken for control characters below 0x20. Control characters go through the renderer's
          // own appendDocumentChar, so that both sides of the comparison show them alike.
          for (unsigned char c : item.at("text").get<std::string>()) {
            if (c < 0x20 || c == 0x7f)
              wmhost::appendDocumentChar(out, c, true);
            else
              out += static_cast<char>(c);
          }
        } else {
          // A code without a style, or whose style has no text, stands as one space, which
          // collapseWhitespace later merges with its neighbours.
          const auto* style = wmhost::specialStyle(item.at("special").at("code").get<int32_t>());
          out += style != nullptr && style->text != nullptr ? style->text : " ";
        }
      }
    }
    out += '\n';
  }
  return out;
}

// Splits a trace at its read markers: chunk k's lines.
std::vector<std::vector<std::string>> traceChunks(const std::string& trace) {
  std::vector<std::vector<std::string>> chunks;
  for (const std::string& line : lines(trace)) {
    // The marker line opens a chunk but is not stored in it, and lines before the first marker are
    // dropped. What remains can be compared between a sequential read and a read of one chunk
    // alone.
    if (line.rfind("{\"entry\":\"VwStreamRead\"", 0) == 0)
      chunks.emplace_back();
    else if (!chunks.empty())
      chunks.back().push_back(line);
  }
  return chunks;
}

// GoogleTest builds a new fixture object for each test, so each test has its own scratch folder
// and file names can be reused between tests.
class Wmview : public ::testing::Test {
 protected:
  ScratchDir dir;
};

TEST_F(Wmview, GoldenOutputForEverySampleInEveryFormat) {
  // With this variable set, the test writes the goldens instead of comparing with them, so a pass
  // in that mode says nothing about the content.
  const bool update = std::getenv("WMVIEW_UPDATE_GOLDEN") != nullptr;
  const fs::path goldenDir = WMHOST_GOLDEN_DIR;
  for (const fs::path& doc : documents(dir)) {
    for (const FormatCase& f : kFormats) {
      const RunResult r = render(doc, f.name, f.extraArgs, dir);
      const fs::path golden = goldenDir / (doc.stem().string() + "." + f.extension);
      // This comes before the update branch and ends the test on failure, so the output of a
      // failed run never replaces a golden.
      ASSERT_EQ(r.status, 0) << doc << " " << f.name << ": " << r.err;
      EXPECT_EQ(r.err, "");
      if (update) {
        fs::create_directories(goldenDir);
        writeFile(golden, r.out);
        continue;
      }
      ASSERT_TRUE(fs::exists(golden))
          << golden << " is missing: rerun with WMVIEW_UPDATE_GOLDEN=1 and review it";
      EXPECT_EQ(r.out, readFile(golden)) << doc << " as " << f.extension;
    }
  }
}

TEST_F(Wmview, HtmlIsAcceptedByRealParsers) {
  // html.parser with every start tag matched by its end tag (void elements aside).
  const std::string checker =
      "import sys, html.parser\n"
      "class P(html.parser.HTMLParser):\n"
      "  def __init__(s):\n"
      "    super().__init__(); s.stack=[]; s.bad=[]\n"
      "  def handle_starttag(s, t, a):\n"
      "    if t not in ('meta','br'): s.stack.append(t)\n"
      "  def handle_endtag(s, t):\n"
      "    if not s.stack or s.stack.pop() != t: s.bad.append(t)\n"
      "p=P(); p.feed(open(sys.argv[1], encoding='utf-8').read()); p.close()\n"
      "sys.exit(1 if p.bad or p.stack else 0)\n";
  // The script exits with 1 when an end tag does not match the innermost open tag or when a tag is
  // left open at the end. meta and br are never pushed, as they have no end tag.
  writeFile(dir / "check.py", checker);
  // xmllint is an extra check, used where it is installed; python3 is required, since its check
  // runs for each document.
  const bool haveXmllint = std::system("command -v xmllint > /dev/null 2>&1") == 0;
  for (const fs::path& doc : documents(dir)) {
    const RunResult r = render(doc, "html", {}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    writeFile(dir / "out.html", r.out);
    EXPECT_EQ(
        std::system(("python3 " + (dir / "check.py").string() + " " + (dir / "out.html").string()).c_str()),
        0)
        << doc;
    if (haveXmllint) {
      const std::string cmd =
          "xmllint --html --noout " + (dir / "out.html").string() + " 2> " + (dir / "xmllint.err").string();
      EXPECT_EQ(std::system(cmd.c_str()), 0) << doc << ": " << readFile(dir / "xmllint.err");
      // xmllint can exit with 0 and still print warnings, so its stderr must be empty as well.
      EXPECT_EQ(readFile(dir / "xmllint.err"), "") << doc;
    }
  }
}

TEST_F(Wmview, JsonParsesBackToTheTextOfTheDocument) {
  for (const fs::path& doc : documents(dir)) {
    const RunResult json = render(doc, "json", {}, dir);
    // The JSON text holds no marks for raised and lowered runs, so the text to compare with must
    // have none either.
    const std::string text = textWithoutScriptMarks(doc, dir);
    ASSERT_EQ(json.status, 0) << json.err;
    nlohmann::json parsed;
    ASSERT_NO_THROW(parsed = nlohmann::json::parse(json.out)) << doc;
    EXPECT_EQ(parsed.at("format"), "wmview-document");
    EXPECT_EQ(parsed.at("typeName"), "WORDMARC");
    EXPECT_EQ(parsed.at("fileType"), 120);
    EXPECT_EQ(parsed.at("version"), 2);
    // Every paragraph refers to a layout written before or with it, and
    // every layout to a tab list.
    uint64_t index = 0;
    // The ids seen so far, filled as the paragraphs go by. In each paragraph the new tab list is
    // added before the new layout is checked, and the new layout before the paragraph's own
    // reference. A paragraph may thus use what it defines itself, but nothing defined later.
    std::set<int64_t> layouts;
    std::set<int64_t> tabLists;
    for (const auto& p : parsed.at("paragraphs")) {
      // Indexes start at 0 and have no gaps or repeats.
      EXPECT_EQ(p.at("index").get<uint64_t>(), index++);
      if (p.contains("newTabs")) tabLists.insert(p.at("newTabs").at("id").get<int64_t>());
      if (p.contains("newLayout")) {
        EXPECT_TRUE(tabLists.count(p.at("newLayout").at("tabs").get<int64_t>())) << p;
        layouts.insert(p.at("newLayout").at("id").get<int64_t>());
      }
      EXPECT_TRUE(layouts.count(p.at("layout").get<int64_t>())) << p;
      for (const auto& segment : p.at("segments")) {
        const auto mode = segment.at("mode").at("code");
        EXPECT_TRUE(mode == 1 || mode == 3) << segment;
      }
    }
    // Both sides are collapsed because the text output lays its paragraphs out with indents and
    // line breaks of its own. The words, punctuation and order must still agree; where the blanks
    // fall is not compared.
    EXPECT_EQ(collapseWhitespace(jsonToText(parsed)), collapseWhitespace(textWithoutModePrefix(text))) << doc;
  }
}

TEST_F(Wmview, TraceIsOneJsonObjectPerCall) {
  for (const fs::path& doc : documents(dir)) {
    const RunResult r = render(doc, "trace", {}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    size_t calls = 0;
    for (const std::string& line : lines(r.out)) {
      nlohmann::json j;
      ASSERT_NO_THROW(j = nlohmann::json::parse(line)) << line;
      EXPECT_TRUE(j.contains("call") || j.contains("entry")) << line;
      // contains() adds 1 or 0, so "entry" lines are valid but not counted; a trace made of them
      // alone would fail the check below.
      calls += j.contains("call");
    }
    EXPECT_GT(calls, 0u);
  }
}

TEST_F(Wmview, MarkdownReadsBackToTheTextOutput) {
  for (const fs::path& doc : documents(dir)) {
    const RunResult md = render(doc, "md", {}, dir);
    ASSERT_EQ(md.status, 0) << md.err;
    // Comparing words leaves out punctuation, spacing and line breaks, which the two formats write
    // differently. Lost, added or reordered words still show, and so does a mark that
    // markdownToText failed to remove if it contains letters or digits.
    EXPECT_EQ(wordsOf(markdownToText(md.out)), wordsOf(textWithoutScriptMarks(doc, dir))) << doc;
  }
}

TEST_F(Wmview, IdentifySaysWhichFilesAreWordMarc) {
  const fs::path wm = dir / "doc.wm";
  writeFile(wm, hostt::everythingDocument());
  writeFile(dir / "empty", std::string());
  writeFile(dir / "text.txt", std::string("Dear reader,\nthis is plain text.\n"));
  // Random bytes without ESC: no escape, so no format record can appear.
  std::mt19937 rng(7);
  // The fixed seed matters: the length 44996 expected below comes from the first two bytes of this
  // sequence. Another seed, or another draw from `rng` before the loop, changes that number.
  std::string random(100000, '\0');
  for (char& c : random) {
    c = static_cast<char>(rng() % 256);
    if (c == 27) c = 28;
  }
  writeFile(dir / "random.bin", random);

  RunResult r = runWmview({"identify", wm.string()}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind(wm.string() + ": WordMARC document (its ", 0), 0u) << r.out;

  // The length in each message is the file's first two bytes, high byte first. "De" of "Dear" is
  // 0x44 0x65, which gives 68 * 256 + 101 = 17509.
  for (const auto& [name, why] : std::vector<std::pair<std::string, std::string>>{
           {"empty", "the file is empty"},
           {"text.txt",
            "it does not begin with a record: its first length field reads 17509, more than the 1535 "
            "bytes a record can hold"},
           {"random.bin",
            "it does not begin with a record: its first length field reads 44996, more than the "
            "1535 bytes a record can hold"}}) {
    const fs::path p = dir / name;
    r = runWmview({"identify", p.string()}, dir.path());
    // Not being WordMARC is an answer, not an error: it goes to stdout with status 1, and stderr
    // stays empty.
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.out, p.string() + ": not a WordMARC document (" + why + ")\n");
    EXPECT_EQ(r.err, "");
  }

  r = runWmview({"identify", wm.string(), (dir / "missing.wm").string(), (dir / "empty").string()},
                dir.path());
  EXPECT_EQ(r.status, 1) << "0 only when all are";
  // The document and the empty file each get a line on stdout; the missing file is reported on
  // stderr alone.
  EXPECT_EQ(lines(r.out).size(), 2u);
  EXPECT_EQ(r.err, "wmview: " + (dir / "missing.wm").string() + ": not found\n");
}

TEST_F(Wmview, ConvertGoesOnPastABadFile) {
  const fs::path in = dir / "in";
  fs::create_directories(in);
  std::vector<std::string> args = {"convert", "-f", "html", "-d", (dir / "out").string(), "-j", "4"};
  std::vector<std::string> good;
  for (int i = 0; i < 6; ++i) {
    wmwriter::DocBuilder b;
    b.format(wmwriter::Format()).text("Document " + std::to_string(i)).paragraphEnd();
    const fs::path p = in / ("doc" + std::to_string(i) + ".wm");
    writeFile(p, b.build());
    good.push_back(p.string());
  }
  writeFile(in / "everything.wm", hostt::everythingDocument());
  good.push_back((in / "everything.wm").string());
  writeFile(in / "bad.wm", std::string("this is no WordMARC document"));
  // directory_iterator gives no fixed order, so the expectations must hold wherever bad.wm falls
  // among the arguments. One bad file is enough, and it keeps stderr the same from run to run.
  for (const auto& e : fs::directory_iterator(in)) args.push_back(e.path().string());

  const RunResult r = runWmview(args, dir.path());
  EXPECT_EQ(r.status, 1) << "one failed";
  // "7 of 7" counts the six small documents and everything.wm. The file that is not WordMARC stays
  // out of both numbers and has its own clause, yet still makes the status 1. Its length is 't' *
  // 256 + 'h' = 116 * 256 + 104 = 29800.
  EXPECT_EQ(r.err,
            "wmview: " + (in / "bad.wm").string() +
                ": not a WordMARC document (it does not begin with a record: its first length field reads "
                "29800, more than the 1535 bytes a record can hold)\n"
                "wmview: converted 7 of 7 documents; 1 file not WordMARC, skipped\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(dir / "out" / "bad.html"));
  for (const std::string& p : good) {
    const fs::path out = dir / "out" / (fs::path(p).stem().string() + ".html");
    ASSERT_TRUE(fs::exists(out)) << out;
    EXPECT_EQ(readFile(out), render(p, "html", {}, dir).out) << "as wmview -f html writes it";
  }
  // Nothing but the outputs is left in the folder.
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "out")) ++files;
  // The exact count also catches temporary files left behind by the conversion.
  EXPECT_EQ(files, good.size());
}

// Both inputs have the stem "same" and would go to one file in the output folder. The first
// argument gets it, and the second fails with a line of its own.
TEST_F(Wmview, ConvertRefusesToWriteOneOutputTwice) {
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  writeFile(dir / "a" / "same.wm", hostt::everythingDocument());
  writeFile(dir / "b" / "same.wm", hostt::everythingDocument());
  const RunResult r = runWmview({"convert", "-d", (dir / "o").string(), (dir / "a" / "same.wm").string(),
                                 (dir / "b" / "same.wm").string()},
                                dir.path());
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(lines(r.err).size(), 2u) << r.err;
  EXPECT_EQ(r.err.rfind("wmview: " + (dir / "b" / "same.wm").string() + ": its output", 0), 0u) << r.err;
  // Unlike a file that is not WordMARC, a refused document counts in the total: 1 of 2, with 1
  // failed.
  EXPECT_EQ(lines(r.err)[1], "wmview: converted 1 of 2 documents, 1 failed");
}

TEST_F(Wmview, ConvertSucceedsWhenAllDo) {
  writeFile(dir / "a.wm", hostt::everythingDocument());
  const RunResult r =
      runWmview({"convert", "-f", "json", "-d", (dir / "o").string(), (dir / "a.wm").string()}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  nlohmann::json parsed;
  EXPECT_NO_THROW(parsed = nlohmann::json::parse(readFile(dir / "o" / "a.json")));
}

TEST_F(Wmview, OutputFileIsWrittenWholeOrNotAtAll) {
  const fs::path out = dir / "out.txt";
  writeFile(out, std::string("keep me"));
  writeFile(dir / "bad.wm", std::string("plain text"));
  // The two failing runs reach the error differently: here the input exists but is rejected, while
  // the next one cannot be found at all. Neither may touch the existing output.
  RunResult r = runWmview({"-o", out.string(), (dir / "bad.wm").string()}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines(r.err).size(), 1u);
  EXPECT_EQ(readFile(out), "keep me") << "a failure never clobbers the output";
  r = runWmview({"-o", out.string(), (dir / "missing.wm").string()}, dir.path());
  EXPECT_EQ(readFile(out), "keep me");

  writeFile(dir / "good.wm", hostt::everythingDocument());
  r = runWmview({"-o", out.string(), (dir / "good.wm").string()}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(out), render(dir / "good.wm", "text", {}, dir).out);
  // Looks in the output's own folder, after failed and successful runs alike, for names with the
  // temporary marker.
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".wmtmp-"), std::string::npos)
        << "temporary left: " << e.path();

  // -o does not create missing parent folders, whereas convert -d makes its output folder.
  r = runWmview({"-o", (dir / "no" / "such" / "dir.txt").string(), (dir / "good.wm").string()}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines(r.err).size(), 1u);
}

// A chunk's preview shows its line breaks and ends at a whole word.
TEST_F(Wmview, ChunkPreviewsKeepLineBreaksAndEndAtAWord) {
  DocBuilder doc;
  doc.format(DocFormat());
  doc.text("Dear Sir,").lineEnd().text("thank you").paragraphEnd();
  doc.text("A paragraph far longer than the preview has room for, cut after a word").paragraphEnd();
  doc.text(std::string(60, 'x')).paragraphEnd();
  writeFile(dir / "p.wm", doc.build());
  const RunResult r = runWmview({"chunks", (dir / "p.wm").string()}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto out = lines(r.out);
  ASSERT_GE(out.size(), 4u) << r.out;
  EXPECT_NE(out[1].find("Dear Sir,\u21b5thank you"), std::string::npos) << out[1];
  // The text up to "room" is exactly 48 characters, the same length at which the run of 60 x's
  // below is cut. Here the cut falls at the end of a word, so nothing more is dropped.
  EXPECT_NE(out[2].find("A paragraph far longer than the preview has room\u2026"), std::string::npos)
      << out[2];
  EXPECT_NE(out[3].find(std::string(48, 'x') + "\u2026"), std::string::npos)
      << "a word longer than the preview: " << out[3];
}

TEST_F(Wmview, ChunkKIsTheKthChunkOfASequentialRead) {
  std::vector<fs::path> docs = documents(dir);
  for (const fs::path& doc : docs) {
    const RunResult seq = render(doc, "trace", {"--chunked"}, dir);
    ASSERT_EQ(seq.status, 0) << seq.err;
    const auto chunks = traceChunks(seq.out);
    // A document with a single chunk would not test jumping at all.
    ASSERT_GT(chunks.size(), 1u) << doc;
    const RunResult listing = runWmview({"chunks", doc.string()}, dir.path());
    ASSERT_EQ(listing.status, 0) << listing.err;
    EXPECT_EQ(lines(listing.out).size(), chunks.size() + 1) << "a header and a line per chunk";
    const RunResult points = runWmview({"chunks", "--points", doc.string()}, dir.path());
    const auto pointLines = lines(points.out);
    ASSERT_EQ(pointLines.size(), 2 * chunks.size() + 1);
    for (size_t k = 0; k < chunks.size(); ++k) {
      const std::string& p = pointLines[2 + 2 * k];
      ASSERT_EQ(p.rfind("       point ", 0), 0u) << p;
      // The label "       point " is 13 characters, and each saved byte takes two hex digits: 13 +
      // 2 * 156 = 325.
      EXPECT_EQ(p.size(), 13 + 2 * VW_SAVE_DATA_BYTES) << "156 bytes in hex";
    }
    // Chunks in an order other than the document's, as a viewer jumps.
    for (size_t k = chunks.size(); k-- > 0;) {
      // Each chunk is read by a new process, so nothing can carry over from the chunk read before
      // it. The loop condition tests k before lowering it, which lets the unsigned k run down to 0
      // and stop there.
      const RunResult one = render(doc, "trace", {"--chunk", std::to_string(k)}, dir);
      ASSERT_EQ(one.status, 0) << one.err;
      const auto alone = traceChunks(one.out);
      ASSERT_EQ(alone.size(), 1u);
      EXPECT_EQ(alone[0], chunks[k]) << doc << " chunk " << k;
    }
    // Chunks are numbered from 0, so the count itself is the first number past the end. It must
    // give status 1 and one line of explanation, not an empty document.
    const RunResult past = render(doc, "text", {"--chunk", std::to_string(chunks.size())}, dir);
    EXPECT_EQ(past.status, 1);
    EXPECT_EQ(lines(past.err).size(), 1u) << past.err;
  }
}

TEST_F(Wmview, ChunkedAndOneCallReadsGiveTheSameDocument) {
  for (const fs::path& doc : documents(dir)) {
    // The JSON model must not show where the chunk boundaries fell, so the two outputs have to
    // match byte for byte.
    EXPECT_EQ(render(doc, "json", {"--chunked"}, dir).out, render(doc, "json", {}, dir).out) << doc;
  }
}

TEST_F(Wmview, StandardInputReadsLikeAFile) {
  const std::string bytes = [] {
    const auto b = hostt::everythingDocument();
    return std::string(b.begin(), b.end());
  }();
  writeFile(dir / "doc.wm", bytes);
  const RunResult viaStdin = runWmview({"--no-pager", "-"}, dir.path(), &bytes);
  EXPECT_EQ(viaStdin.status, 0) << viaStdin.err;
  EXPECT_EQ(viaStdin.out, render(dir / "doc.wm", "text", {}, dir).out);
  // A pipe cannot seek: it is copied like standard input.
  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO blocks until its other end is opened too. The writer therefore runs in the
  // background, or system() would wait for a reader that starts only afterwards.
  ASSERT_EQ(std::system(("(cat " + (dir / "doc.wm").string() + " > " + fifo.string() + ") &").c_str()), 0);
  const RunResult viaPipe = runWmview({"--no-pager", fifo.string()}, dir.path());
  EXPECT_EQ(viaPipe.status, 0) << viaPipe.err;
  EXPECT_EQ(viaPipe.out, viaStdin.out);
  // With no path to name, the message says "standard input". The length is 'h' * 256 + 'e' = 104 *
  // 256 + 101 = 26725.
  const std::string notWm = "hello";
  const RunResult bad = runWmview({"-"}, dir.path(), &notWm);
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(
      bad.err,
      "wmview: standard input: not a WordMARC document (it does not begin with a record: its first length "
      "field reads 26725, more than the 1535 bytes a record can hold)\n");
}

// On a terminal (made with script(1)), output goes through $PAGER and is
// styled; --no-pager and --color=never turn each off.
TEST_F(Wmview, OnATerminalItPagesAndStyles) {
  if (std::system("command -v script > /dev/null 2>&1") != 0) GTEST_SKIP() << "script(1) is not installed";
  writeFile(dir / "doc.wm", hostt::everythingDocument());
  // script runs wmview on a pseudo-terminal; -e passes on the command's exit status and -c gives
  // the command. The typescript goes to /dev/null, and what appeared on the terminal is taken from
  // script's stdout. The sed pager marks each line it handles, which shows whether the output went
  // through it.
  auto onTerminal = [&](const std::string& options) {
    const std::string cmd = "PAGER='sed -e s/^/paged:/' script -qec \"" WMVIEW_PATH " " + options + " " +
                            (dir / "doc.wm").string() + "\" /dev/null > " + (dir / "tty.out").string() +
                            " 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return readFile(dir / "tty.out");
  };
  const std::string paged = onTerminal("");
  // One match proves both things: "paged:" that the pager ran, and the bold sequence that styles
  // were kept although wmview was writing to a pager.
  EXPECT_NE(paged.find("paged:   Plain \x1b[1mbold"), std::string::npos) << paged;
  const std::string direct = onTerminal("--no-pager --color=never");
  EXPECT_EQ(direct.find("paged:"), std::string::npos) << direct;
  EXPECT_EQ(direct.find("\x1b["), std::string::npos) << direct;
  EXPECT_NE(direct.find("Plain bold"), std::string::npos) << direct;
}

TEST_F(Wmview, InfoShowsTheFilterAndEveryAnswer) {
  const RunResult r = runWmview({"info", "--filter", WMF_LIBRARY_PATH}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto ls = lines(r.out);
  // Two lines on the filter itself, then one for each of the answers 1 to 12. Answer n is
  // therefore at ls[n + 1], as with answer 12 at ls[13].
  ASSERT_EQ(ls.size(), 14u) << r.out;
  EXPECT_EQ(ls[0], std::string("filter: ") + WMF_LIBRARY_PATH);
  EXPECT_EQ(ls[1], "identity table: 1018 120 WORDMARC");
  EXPECT_EQ(ls[2], "info 1 (state block size): 156");
  EXPECT_EQ(ls[3], "info 2 (routine table offset): 572");
  EXPECT_EQ(ls[13], "info 12 (constant 12): 0x12345678");
}

TEST_F(Wmview, ErrorsAreOneLineNamingTheFileAndTheReason) {
  writeFile(dir / "text.txt", std::string("text"));
  writeFile(dir / "fake.so", std::string("not a library"));
  writeFile(dir / "doc.wm", hostt::everythingDocument());
  fs::create_directories(dir / "folder");
  struct Case {
    std::vector<std::string> args;
    std::string expected;  // the start of the one line on stderr
  } cases[] = {
      {{(dir / "missing.wm").string()}, "wmview: " + (dir / "missing.wm").string() + ": not found"},
      {{(dir / "text.txt").string()}, "wmview: " + (dir / "text.txt").string() + ": not a WordMARC document"},
      {{(dir / "folder").string()}, "wmview: " + (dir / "folder").string() + ": not readable"},
      {{"--filter", (dir / "fake.so").string(), (dir / "doc.wm").string()},
       "wmview: " + (dir / "fake.so").string() + ": unreadable filter"},
      {{"--filter", (dir / "none.so").string(), "info"},
       "wmview: " + (dir / "none.so").string() + ": unreadable filter"},
  };
  // `expected` is compared as a prefix, which leaves the rest of the wording free. The line count
  // and the empty stdout are checked exactly.
  for (const Case& c : cases) {
    const RunResult r = runWmview(c.args, dir.path());
    EXPECT_EQ(r.status, 1) << c.expected;
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err.rfind(c.expected, 0), 0u) << r.err;
  }
  // Root can read a file whatever its mode, so this case has a meaning only for other users.
  if (geteuid() != 0) {
    writeFile(dir / "locked.wm", hostt::everythingDocument());
    fs::permissions(dir / "locked.wm", fs::perms::none);
    const RunResult r = runWmview({(dir / "locked.wm").string()}, dir.path());
    EXPECT_EQ(r.err, "wmview: " + (dir / "locked.wm").string() + ": not readable (permission denied)\n");
  }
  const RunResult usage = runWmview({"-f", "rtf", (dir / "doc.wm").string()}, dir.path());
  // A wrong command line gives 2, which sets it apart from the 1 of a file that could not be
  // shown.
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(lines(usage.err).size(), 1u);
}

TEST_F(Wmview, NoInputCrashesOrHangsIt) {
  const auto whole = hostt::everythingDocument();
  std::vector<std::string> inputs;
  // Prefixes of 0, 5, 10 and more bytes, beginning with the empty file, cut the document inside
  // records as well as between them.
  for (size_t n = 0; n <= whole.size(); n += 5) inputs.emplace_back(whole.begin(), whole.begin() + n);
  // The fixed seed makes a failing input number name the same bytes on each run.
  std::mt19937 rng(11);
  for (int i = 0; i < 20; ++i) {
    // Random bytes with a format record in front, so the reader takes them.
    std::string s(whole.begin(), whole.begin() + 8);
    for (int k = 0; k < 3000; ++k) s += static_cast<char>(rng() % 256);
    inputs.push_back(s);
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    writeFile(dir / "in.wm", inputs[i]);
    for (const char* format : {"text", "trace"}) {
      const RunResult r = runWmview({"-f", format, "--chunked", (dir / "in.wm").string()}, dir.path());
      // Whether damaged input still counts as a document is left open, so 0 and 1 are both
      // accepted. Any other status fails, including the 2 of a usage error.
      EXPECT_TRUE(r.status == 0 || r.status == 1)
          << "input " << i << " " << format << ": status " << r.status;
      EXPECT_LE(lines(r.err).size(), 1u) << r.err;
    }
  }
}

}  // namespace
