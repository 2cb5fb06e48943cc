// wmview identify -r with its CSV and JSON Lines reports, and the refusal
// of a file that is not WordMARC by the reading commands (and --force),
// through the real binary.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <nlohmann/json.hpp>

#include "tests/host/host_fixtures.h"

using hostt::lines;
using hostt::readFile;
using hostt::RunResult;
using hostt::runWmview;
using hostt::ScratchDir;
using hostt::writeFile;
namespace fs = std::filesystem;

namespace {

// Runs the real wmview binary on a small folder built afresh for each test and checks the exit
// status, standard output and standard error. SetUp fills the folder with whole, truncated,
// foreign, empty and unreadable entries, and kExpected holds the verdict due for each. The JSON
// test compares every row with that table, while the CSV test takes the row count from it and
// checks single rows as text. The terminal test writes the number of entries out as 8, so an entry
// added to SetUp must be added to the table and to that test. The last test makes its own input
// beside the folder.
class IdentifyCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    tree = dir / "tree";
    fs::create_directories(tree / "sub dir");
    const wmwriter::Bytes doc = hostt::everythingDocument();
    writeFile(tree / "doc.wm", doc);
    writeFile(tree / "sub dir" / "no extension", doc);
    // Losing its last three bytes makes the data end inside a record, which is what the cut_short
    // damage and the "ends inside the record" evidence rest on.
    writeFile(tree / "cut.wm", wmwriter::Bytes(doc.begin(), doc.end() - 3));
    writeFile(tree / "notes.txt", std::string("plain, \"quoted\" text\n"));
    writeFile(tree / "empty", std::string());
    writeFile(tree / std::string("bad\xff name.wm"), doc);
    // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the walk
    // instead of failing. The expected row is an error that names the kind of file.
    ASSERT_EQ(mkfifo((tree / "pipe").c_str(), 0600), 0);
    fs::create_symlink(tree / "gone", tree / "dangling");
  }
  ScratchDir dir;
  fs::path tree;
};

// Collects six bits per digit and emits a byte whenever eight or more are waiting; n counts the
// bits not yet emitted. For "YQ==", Y is 24 and Q is 16, so bits becomes 1552 with n at 12;
// shifting right by 4 gives 97, the letter a, and the four bits left are dropped at the padding.
// Older bits that shift out of the top of the word have already been emitted. The input must hold
// only base 64 digits and padding, as any other character is not looked up successfully.
std::string fromBase64(const std::string& s) {
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int n = 0;
  for (char c : s) {
    if (c == '=') break;
    bits = (bits << 6) | static_cast<uint32_t>(digits.find(c));
    if ((n += 6) >= 8) out += static_cast<char>((bits >> (n -= 8)) & 0xFF);
  }
  return out;
}

struct Expected {
  const char* verdict;
  const char* damage;  // "" for none
};

// Keys are paths relative to the tree, in the raw bytes of the file system, so the row with the
// replaced name must be filed under its raw name before the lookup.
const std::map<std::string, Expected> kExpected = {
    {"bad\xff name.wm", {"document", ""}},
    {"cut.wm", {"damaged", "cut_short"}},
    {"dangling", {"error", ""}},
    {"doc.wm", {"document", ""}},
    {"empty", {"not_wordmarc", ""}},
    {"notes.txt", {"not_wordmarc", ""}},
    {"pipe", {"error", ""}},
    {"sub dir/no extension", {"document", ""}},
};

TEST_F(IdentifyCommand, JsonLinesReportEveryFileOnce) {
  const RunResult r = runWmview({"identify", "-r", "-f", "json", tree.string()}, dir.path());
  EXPECT_EQ(r.status, 1) << "not every file is a document";
  std::map<std::string, nlohmann::json> rows;
  for (const std::string& l : lines(r.out)) {
    const auto row = nlohmann::json::parse(l);
    const std::string path = row["path"].get<std::string>();
    rows[fs::path(path).lexically_relative(tree).string()] = row;
  }
  // A name that is not UTF-8 is shown with U+FFFD, and given exactly in base 64.
  const std::string bad = "bad\xff name.wm";
  ASSERT_TRUE(rows.count("bad\xef\xbf\xbd name.wm")) << r.out;
  rows[bad] = rows["bad\xef\xbf\xbd name.wm"];
  rows.erase("bad\xef\xbf\xbd name.wm");
  EXPECT_EQ(fromBase64(rows[bad]["path_base64"].get<std::string>()), (tree / bad).string());
  ASSERT_EQ(rows.size(), kExpected.size()) << r.out;
  for (const auto& [name, e] : kExpected) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(rows.count(name));
    // The row is const, and nlohmann's const operator[] requires the key to exist. Values that do
    // not apply must therefore be present as null, which is what the default-constructed json
    // compares equal to.
    const nlohmann::json& row = rows[name];
    EXPECT_EQ(row["verdict"], e.verdict);
    const bool wordMarc = std::string(e.verdict) == "document" || std::string(e.verdict) == "damaged";
    EXPECT_EQ(row["mime_type"], wordMarc ? nlohmann::json("application/x-wordmarc") : nlohmann::json());
    EXPECT_EQ(row["paragraphs"].is_number(), wordMarc);
    EXPECT_EQ(row["damage"], *e.damage ? nlohmann::json(e.damage) : nlohmann::json());
    EXPECT_FALSE(row["evidence"].get<std::string>().empty());
  }
  EXPECT_EQ(rows["doc.wm"]["paragraphs"], rows["sub dir/no extension"]["paragraphs"]);
  EXPECT_EQ(rows["dangling"]["evidence"], "not found (a link to nothing)");
  EXPECT_EQ(rows["pipe"]["evidence"], "not readable (a FIFO, not a document)");
  // Each file that could not be read is said on standard error too.
  EXPECT_EQ(lines(r.err).size(), 2u) << r.err;
}

TEST_F(IdentifyCommand, CsvHasAHeaderAndQuotesWhatNeedsIt) {
  const RunResult r = runWmview({"identify", "-r", "-f", "csv", tree.string()}, dir.path());
  const std::vector<std::string> l = lines(r.out);
  ASSERT_EQ(l.size(), kExpected.size() + 1) << r.out;
  EXPECT_EQ(l[0], "path,verdict,format,mime_type,basis,size,paragraphs,damage,offset,evidence");
  const std::string cut = (tree / "cut.wm").string();
  // Searching backwards from position 0 matches only at the start of the line, so this finds the
  // row whose first field is the path, written without quotes.
  const auto row =
      std::find_if(l.begin(), l.end(), [&](const std::string& s) { return s.rfind(cut, 0) == 0; });
  ASSERT_NE(row, l.end());
  EXPECT_NE(row->find(",damaged,WordMARC,application/x-wordmarc,structure,"), std::string::npos) << *row;
  EXPECT_NE(row->find(",cut_short,"), std::string::npos) << *row;
  EXPECT_NE(row->find(",cut short: it ends inside the record at offset "), std::string::npos) << *row;
  const std::string notes = (tree / "notes.txt").string();
  // The size is the 21 bytes of the text. The length comes from its first two letters read high
  // byte first: p is 0x70 and l is 0x6C, giving 0x706C, or 28780. The evidence contains a comma,
  // hence its quotes.
  EXPECT_NE(
      r.out.find(notes + ",not_wordmarc,,,signature,21,,,0,\"it does not begin with a record: its first "
                         "length field reads 28780, more than the 1535 bytes a record can hold\"\n"),
      std::string::npos)
      << r.out;
  // Bytes of a name pass as they are.
  EXPECT_NE(r.out.find((tree / std::string("bad\xff name.wm")).string() + ",document,"), std::string::npos);
}

// A long walk into a report file shows its progress on the terminal, and
// the line is gone at the end; rows to the terminal show it themselves.
TEST_F(IdentifyCommand, AWalkIntoAFileShowsItsProgressOnTheTerminal) {
  // The report lies beside the tree, not in it, so the walk does not meet its own output.
  const fs::path report = dir / "report.csv";
  hostt::TerminalResult r =
      hostt::runWmviewOnTerminal({"identify", "-r", "-f", "csv", tree.string()}, &report);
  EXPECT_EQ(r.status, 1) << r.seen;  // not every file is a document
  const size_t files = lines(readFile(report)).size() - 1;
  EXPECT_EQ(files, 8u) << readFile(report);
  EXPECT_NE(r.seen.find("\r0/" + std::to_string(files) + "  "), std::string::npos) << r.seen;
  const size_t last = r.seen.find("\r" + std::to_string(files) + "/" + std::to_string(files));
  ASSERT_NE(last, std::string::npos) << r.seen;
  // The assertion above guarantees at least the four characters of "\r8/8", so this subtraction
  // cannot wrap. The sequence returns to column one and erases to the end of the line.
  EXPECT_EQ(r.seen.substr(r.seen.size() - 4), "\r\x1b[K") << "the line is cleared at the end";
  EXPECT_EQ(readFile(report).find("/8"), std::string::npos) << "no progress in the report";

  r = hostt::runWmviewOnTerminal({"identify", "-r", tree.string()});
  EXPECT_EQ(r.seen.find("/8  "), std::string::npos) << r.seen;
  EXPECT_NE(r.seen.find("doc.wm: WordMARC document"), std::string::npos) << r.seen;
}

TEST_F(IdentifyCommand, AFolderNeedsDashR) {
  const RunResult r = runWmview({"identify", tree.string()}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wmview: " + tree.string() + ": is a folder (add -r to identify the files in it)\n");
  // Status 2 marks a command line that identify does not accept, as against 1 for a folder given
  // without -r.
  EXPECT_EQ(runWmview({"identify", "-f", "html", tree.string()}, dir.path()).status, 2);
}

TEST_F(IdentifyCommand, ReadingCommandsRefuseWhatIsNotWordMarcUnlessForced) {
  // Text in which the filter's own scan finds an escape of type 2.
  const std::string lookalike = std::string("no document \x1b\x03\x02 at all, but the filter reads it");
  writeFile(dir / "look.txt", lookalike);
  const std::string file = (dir / "look.txt").string();
  const std::string refusal = "wmview: " + file + ": not a WordMARC document (";
  const fs::path out = dir / "out.txt";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--no-pager", file}, {"info", file}, {"chunks", file}, {"-o", out.string(), file}}) {
    const RunResult r = runWmview(args, dir.path());
    EXPECT_EQ(r.status, 1) << args[0];
    // Only the start of the message is compared, up to the parenthesis, which leaves the reason
    // inside it free to change.
    EXPECT_EQ(r.err.rfind(refusal, 0), 0u) << r.err;
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(out)) << "nothing is written for a refused input";
  RunResult r = runWmview({"convert", "-d", (dir / "conv").string(), file}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind(refusal, 0), 0u) << r.err;
  // A refused file is counted as skipped and not as a document, so the total is 0 as well.
  EXPECT_NE(r.err.find("converted 0 of 0 documents; 1 file not WordMARC, skipped\n"), std::string::npos)
      << r.err;

  r = runWmview({"--no-pager", "--force", file}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(r.out.empty());
  r = runWmview({"chunks", "--force", file}, dir.path());
  EXPECT_EQ(r.out.rfind("chunk  position", 0), 0u) << "forced, the filter lists what it reads: " << r.err;
  r = runWmview({"convert", "--force", "-d", (dir / "conv").string(), file}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / "conv" / "look.txt"));
  EXPECT_EQ(runWmview({"identify", "--force", file}, dir.path()).status, 2)
      << "identify has nothing to force";
}

}  // namespace
