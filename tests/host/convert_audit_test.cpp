// wmview convert as an archive uses it, through the real binary: the report
// in both forms, one line per file whatever happened to it; reruns that do
// only what is left (--skip-existing, --update); names that never let two
// inputs share an output.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

using Row = std::map<std::string, std::string>;

// Splits one CSV record (no line breaks inside fields here).
std::vector<std::string> csvFields(const std::string& line) {
  // Starts with one empty field, so an empty line gives one field and a trailing comma gives a
  // last empty one.
  std::vector<std::string> out(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // A doubled quote inside a quoted field stands for one quote. This has to be tested before the
    // lone quote below, or the pair would toggle twice and vanish: "a""b",c gives a"b and c.
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      out.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// The report's rows by input, from either form.
std::map<std::string, Row> readReport(const fs::path& report) {
  std::map<std::string, Row> rows;
  const std::vector<std::string> text = lines(readFile(report));
  if (report.extension() == ".csv") {
    EXPECT_FALSE(text.empty());
    // EXPECT lets the function go on, so an empty report must leave here before text[0] is read.
    if (text.empty()) return rows;
    const std::vector<std::string> header = csvFields(text[0]);
    EXPECT_EQ(header, (std::vector<std::string>{"input", "output", "verdict", "status", "reason", "damage",
                                                "bytes_in", "bytes_out", "seconds"}));
    for (size_t i = 1; i < text.size(); ++i) {
      const std::vector<std::string> f = csvFields(text[i]);
      EXPECT_EQ(f.size(), header.size()) << text[i];
      Row row;
      // Bounded by both lengths because a wrong field count is only noted above; the columns that
      // are there are still filled.
      for (size_t k = 0; k < header.size() && k < f.size(); ++k) row[header[k]] = f[k];
      // Checked before the assignment below, which would silently replace the first row of a
      // repeated input.
      EXPECT_EQ(rows.count(row["input"]), 0u) << "one line per file: " << row["input"];
      rows[row["input"]] = row;
    }
    return rows;
  }
  for (const std::string& line : text) {
    const nlohmann::json j = nlohmann::json::parse(line);
    Row row;
    // Strings are taken bare, null becomes "" like an empty CSV field, and numbers become their
    // decimal text. The tests can then compare rows from both forms with the same strings.
    for (const auto& [key, value] : j.items())
      row[key] = value.is_string() ? value.get<std::string>() : value.is_null() ? "" : value.dump();
    EXPECT_EQ(row.size(), 9u) << line;
    EXPECT_EQ(rows.count(row["input"]), 0u) << "one line per file: " << row["input"];
    rows[row["input"]] = row;
  }
  return rows;
}

wmwriter::Bytes smallDocument(const std::string& text) {
  wmwriter::DocBuilder b;
  b.format(wmwriter::Format()).text(text).paragraphEnd();
  return b.build();
}

// gtest builds a fixture object for each test, so no test works in another's ScratchDir object.
class ConvertAudit : public ::testing::Test {
 protected:
  ScratchDir dir;
};

// Runs the same five inputs once for each form, covering a whole document, a cut one, a file of
// another kind, an output that cannot be written and an input that does not exist.
TEST_F(ConvertAudit, TheReportHasALinePerFileInEitherForm) {
  const fs::path in = dir / "in";
  fs::create_directories(in / "sub");
  writeFile(in / "a.wm", smallDocument("first"));
  writeFile(in / "sub" / "b.wm", hostt::everythingDocument());
  const wmwriter::Bytes whole = hostt::everythingDocument();
  // Three bytes are fewer than the shortest record, so the cut falls inside the last record and
  // not between two.
  writeFile(in / "cut.wm", wmwriter::Bytes(whole.begin(), whole.end() - 3));
  writeFile(in / "notes.txt", std::string("plain text, not a document"));
  // An output that cannot be written: a folder has its name.
  fs::create_directories(dir / "out-csv" / "sub" / "b.txt");
  fs::create_directories(dir / "out-jsonl" / "sub" / "b.txt");
  for (const char* kind : {"csv", "jsonl"}) {
    SCOPED_TRACE(kind);
    const fs::path report = dir / (std::string("report.") + kind);
    const fs::path out = dir / (std::string("out-") + kind);
    const RunResult r = runWmview({"convert", "-r", "-d", out.string(), "--report", report.string(),
                                   in.string(), (dir / "missing.wm").string()},
                                  dir.path());
    // The two failed rows, sub/b.wm and missing.wm, make the status 1; the other inputs still get
    // their rows and outputs.
    EXPECT_EQ(r.status, 1) << r.err;
    std::map<std::string, Row> rows = readReport(report);
    // Four files come from the folder and one, missing.wm, is named on the command line.
    ASSERT_EQ(rows.size(), 5u) << readFile(report);

    // An input without a row would get an empty Row from operator[], and at() would then throw and
    // fail the test. References into a std::map stay valid as later lookups add entries.
    const Row& a = rows[(in / "a.wm").string()];
    EXPECT_EQ(a.at("status"), "converted");
    EXPECT_EQ(a.at("verdict"), "document");
    EXPECT_EQ(a.at("output"), (out / "a.txt").string());
    EXPECT_EQ(a.at("reason"), "");
    EXPECT_EQ(a.at("bytes_in"), std::to_string(fs::file_size(in / "a.wm")));
    EXPECT_EQ(a.at("bytes_out"), std::to_string(fs::file_size(out / "a.txt")));
    EXPECT_FALSE(a.at("seconds").empty());

    const Row& cut = rows[(in / "cut.wm").string()];
    EXPECT_EQ(cut.at("status"), "converted");
    EXPECT_EQ(cut.at("verdict"), "damaged");
    // rfind with position 0 asks whether the text starts with this; the offset that follows is
    // left open.
    EXPECT_EQ(cut.at("damage").rfind("cut short: it ends inside the record at offset ", 0), 0u)
        << cut.at("damage");

    const Row& b = rows[(in / "sub" / "b.wm").string()];
    EXPECT_EQ(b.at("status"), "failed");
    // A failed file names no output; the path that was refused is in the reason instead.
    EXPECT_EQ(b.at("output"), "");
    EXPECT_EQ(b.at("reason"), (out / "sub" / "b.txt").string() + ": is a folder");

    const Row& notes = rows[(in / "notes.txt").string()];
    EXPECT_EQ(notes.at("status"), "skipped");
    EXPECT_EQ(notes.at("verdict"), "not_wordmarc");

    const Row& missing = rows[(dir / "missing.wm").string()];
    EXPECT_EQ(missing.at("status"), "failed");
    EXPECT_EQ(missing.at("reason"), "not found");
    // A size that was never learned is empty, not 0.
    EXPECT_EQ(missing.at("bytes_in"), "");
  }
}

// -f trace writes NAME.jsonl, which may be the report's own name.
TEST_F(ConvertAudit, NoOutputReplacesTheReport) {
  writeFile(dir / "a.wm", smallDocument("first"));
  // The very name the trace of a.wm would get in this output folder, so output and report collide.
  const fs::path report = dir / "out" / "a.jsonl";
  fs::create_directories(dir / "out");
  const RunResult r = runWmview({"convert", "-f", "trace", "-d", (dir / "out").string(), "--report",
                                 report.string(), (dir / "a.wm").string()},
                                dir.path());
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> rows = lines(readFile(report));
  // The single row shows that the report was still written and that no trace took its place.
  ASSERT_EQ(rows.size(), 1u) << readFile(report);
  EXPECT_EQ(nlohmann::json::parse(rows[0])["reason"], report.string() + ": is the same file as the input " +
                                                          report.string() +
                                                          " (refused: it would be overwritten)");
}

TEST_F(ConvertAudit, NamesOfAnyBytesSurviveTheReport) {
  // The comma and quotes need escaping in CSV, and the bytes 0xff and 0xfe occur nowhere in valid
  // UTF-8.
  const std::string odd = "comma, \"quote\" \xff\xfe.wm";
  writeFile(dir / odd, smallDocument("odd name"));
  const std::string at = dir.path().string() + "/";
  RunResult r = runWmview({"convert", "-d", at + "out", "--report", at + "r.csv", at + odd}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // Row 0 is the header. The name's own quotes are doubled inside the quoted field, and the
  // comparison ends at the comma after the first column.
  EXPECT_EQ(lines(readFile(dir / "r.csv"))[1].rfind("\"" + at + "comma, \"\"quote\"\" \xff\xfe.wm\",", 0), 0u)
      << "CSV keeps the name's own bytes, quoted";
  r = runWmview({"convert", "-d", at + "out2", "--report", at + "r.jsonl", at + odd}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      readFile(dir / "r.jsonl").rfind("{\"input\": \"" + at + "comma, \\\"quote\\\" \\udcff\\udcfe.wm\"", 0),
      0u)
      << "JSON writes a byte that is not UTF-8 as Python's surrogateescape reads it: "
      << readFile(dir / "r.jsonl");
}

// A first run makes all outputs, then each is put in a state of its own: one is newer than its
// input, two is older, three is gone. Each option must then pick the right ones.
TEST_F(ConvertAudit, ARerunDoesOnlyWhatIsLeft) {
  const fs::path in = dir / "in";
  fs::create_directories(in);
  for (const char* name : {"one", "two", "three"})
    writeFile(in / (std::string(name) + ".wm"), smallDocument(name));
  const fs::path out = dir / "out";
  ASSERT_EQ(runWmview({"convert", "-r", "-d", out.string(), in.string()}, dir.path()).status, 0);

  // Each output's time set apart from its input's, so only the rules decide.
  const auto setTime = [](const fs::path& p, int secondsAgo) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
  };
  for (const char* name : {"one", "two", "three"}) {
    // Input 100 seconds old, output 50: every output starts out newer than its input.
    setTime(in / (std::string(name) + ".wm"), 100);
    setTime(out / (std::string(name) + ".txt"), 50);
  }
  setTime(out / "two.txt", 200);  // older than its input
  fs::remove(out / "three.txt");  // never made
  // Text no conversion would give, so a rewrite of one.txt shows. Writing it moves its time to
  // now, hence the setTime that follows.
  writeFile(out / "one.txt", std::string("kept"));
  setTime(out / "one.txt", 50);

  struct Case {
    const char* option;
    std::map<std::string, std::string> status;  // by output stem
  } cases[] = {
      {"--skip-existing", {{"one", "skipped"}, {"two", "skipped"}, {"three", "converted"}}},
      {"--update", {{"one", "skipped"}, {"two", "converted"}, {"three", "converted"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    // The run before made three.txt, and --update also renews two.txt, so both are put back to the
    // state each case starts from.
    fs::remove(out / "three.txt");
    setTime(out / "two.txt", 200);
    const RunResult r = runWmview(
        {"convert", "-r", "-d", out.string(), c.option, "--report", (dir / "r.jsonl").string(), in.string()},
        dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // Both runs use this report name; rows left over from the first would show up as repeated
    // inputs in readReport.
    std::map<std::string, Row> rows = readReport(dir / "r.jsonl");
    for (const auto& [stem, status] : c.status) {
      const Row& row = rows[(in / (stem + ".wm")).string()];
      EXPECT_EQ(row.at("status"), status) << stem;
      // Unlike a failed row, a skipped one still names its output.
      EXPECT_EQ(row.at("output"), (out / (stem + ".txt")).string()) << stem;
    }
    EXPECT_EQ(readFile(out / "one.txt"), "kept") << "a skipped output is left as it is";
    EXPECT_TRUE(fs::exists(out / "three.txt"));
  }
  // x.wm does not exist, yet the exact match on standard error below allows only the complaint
  // about the options.
  const RunResult both = runWmview({"convert", "-d", "o", "--skip-existing", "--update", "x.wm"}, dir.path());
  EXPECT_EQ(both.status, 2);
  EXPECT_EQ(both.err, "wmview: --skip-existing and --update exclude each other (see wmview --help)\n");
}

// Both names have the stem same, so both would become same.txt. With --keep-extension they become
// same.wm.txt and same.doc.txt.
TEST_F(ConvertAudit, TwoInputsNeverShareAnOutput) {
  const fs::path in = dir / "in";
  fs::create_directories(in);
  writeFile(in / "same.wm", smallDocument("the first"));
  writeFile(in / "same.doc", smallDocument("the second"));
  struct Case {
    std::vector<std::string> options;
    std::map<std::string, std::string> outputs;  // input name: its output's text, "" for none
  } cases[] = {
      {{}, {{"same.doc", "the second"}, {"same.wm", ""}}},
      {{"--keep-extension"}, {{"same.doc", "the second"}, {"same.wm", "the first"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "without --keep-extension" : c.options[0]);
    // The number of options, 0 or 1, gives out0 and out1, so neither case finds the other's files.
    const fs::path out = dir / ("out" + std::to_string(c.options.size()));
    std::vector<std::string> args = {"convert",    "-r",       "-d",
                                     out.string(), "--report", (dir / "r.csv").string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(in.string());
    const RunResult r = runWmview(args, dir.path());
    std::map<std::string, Row> rows = readReport(dir / "r.csv");
    for (const auto& [name, text] : c.outputs) {
      const Row& row = rows[(in / name).string()];
      const fs::path output =
          out / (c.options.empty() ? fs::path(name).stem().string() + ".txt" : name + ".txt");
      // Empty text marks the input that must be refused. The file at output does exist then, but
      // it belongs to same.doc, so its content is not checked against this input.
      if (text.empty()) {
        EXPECT_EQ(row.at("status"), "failed");
        EXPECT_EQ(row.at("reason"), "its output " + output.string() + " would also be that of " +
                                        (in / "same.doc").string() +
                                        " (refused; --keep-extension would keep them apart)");
        continue;
      }
      EXPECT_EQ(row.at("status"), "converted") << name;
      EXPECT_NE(readFile(output).find(text), std::string::npos) << output;
    }
    // One refused input is enough for status 1, although the other was converted.
    EXPECT_EQ(r.status, c.options.empty() ? 1 : 0) << r.err;
  }
}

// On a terminal, standard error keeps one line of progress: the count, the
// rate, the time left and the file in hand; it is gone before the summary.
TEST_F(ConvertAudit, ATerminalShowsTheProgressLine) {
  const fs::path in = dir / "in";
  fs::create_directories(in);
  for (int i = 0; i < 3; ++i) writeFile(in / ("doc" + std::to_string(i) + ".wm"), smallDocument("text"));
  // One job at a time, so that doc0.wm is the file in hand while the count is still 0.
  const hostt::TerminalResult r =
      hostt::runWmviewOnTerminal({"convert", "-j", "1", "-r", "-d", (dir / "out").string(), in.string()});
  const std::string& seen = r.seen;
  EXPECT_EQ(r.status, 0) << seen;
  EXPECT_NE(seen.find("\r0/3  " + (in / "doc0.wm").string()), std::string::npos) << seen;
  const size_t last = seen.find("\r3/3  ");
  ASSERT_NE(last, std::string::npos) << seen;
  // Searched from the 3/3 line on, so that a rate and time drawn earlier cannot satisfy it.
  EXPECT_NE(seen.find("/s  0:00 left", last), std::string::npos) << seen;
  const size_t summary = seen.find("wmview: converted 3 of 3 documents");
  // Must stop here when the summary is absent: npos - 4 would make substr below throw.
  ASSERT_NE(summary, std::string::npos) << seen;
  // The four characters are a carriage return and the escape sequence that erases to the end of
  // the line. They must stand directly before the summary, or remains of a longer progress line
  // could trail it.
  EXPECT_EQ(seen.substr(summary - 4, 4), "\r\x1b[K") << "the line is cleared first: " << seen;
}

}  // namespace
