// wmview's command line as users of other converters expect it, through the
// real binary: --version, standard input, several documents, options before
// or after the command, options a command does not use refused, one
// sentence per mistake, and a pager that cannot run never costs the
// document.
#include <gtest/gtest.h>

#include "tests/host/host_fixtures.h"

using hostt::lines;
using hostt::readFile;
using hostt::RunResult;
using hostt::runWmview;
using hostt::ScratchDir;
using hostt::writeFile;
namespace fs = std::filesystem;

namespace {

class CliConventions : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = dir / "doc.wm";
    writeFile(doc, hostt::everythingDocument());
    wmt::DocBuilder other;
    other.format(wmt::Format()).text("Second document").paragraphEnd();
    second = dir / "second.wm";
    writeFile(second, other.build());
  }
  std::string text(const fs::path& p) {
    return runWmview({"--no-pager", "--color=never", p.string()}, dir.path()).out;
  }
  ScratchDir dir;
  fs::path doc;
  fs::path second;
};

struct TerminalRun {
  int status = -1;
  std::string screen;  // standard output and standard error, as the terminal shows them
};

// Runs wmview on a terminal (made by script(1)) with `env` set: NAME=VALUE
// words as a shell reads them.
TerminalRun onTerminal(const std::string& env, const std::string& args, const ScratchDir& dir) {
  const fs::path screen = dir / ".screen";
  const std::string cmd = "timeout 60 script -qefc \"env -u WMVIEW_PAGER -u PAGER -u LESS -u NO_COLOR " +
                          env + " " WMVIEW_PATH " " + args + "\" /dev/null > " + screen.string() +
                          " 2>&1 < /dev/null";
  const int raw = std::system(cmd.c_str());
  TerminalRun r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.screen = readFile(screen);
  return r;
}

bool haveScript() { return std::system("command -v script > /dev/null 2>&1") == 0; }

size_t count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

TEST_F(CliConventions, APagerThatCannotRunStillShowsTheDocument) {
  if (!haveScript()) GTEST_SKIP() << "script(1) is not installed";
  struct Case {
    std::string env;
    std::string note;  // the one line on stderr
  } cases[] = {
      {"PAGER=wmview-no-such-pager", "wmview: the pager 'wmview-no-such-pager' cannot start"},
      {"PAGER='wmview-no-such-pager -R'", "wmview: the pager 'wmview-no-such-pager -R' cannot start"},
      {"PAGER=false", "wmview: the pager 'false' failed (exit status 1)"},
      // Shell syntax runs through sh, which says "not found" too.
      {"PAGER='wmview-no-such-pager ~'", "wmview: the pager 'wmview-no-such-pager ~' was not found"},
      {"WMVIEW_PAGER=wmview-no-such-pager PAGER=cat",
       "wmview: the pager 'wmview-no-such-pager' cannot start"},
  };
  for (const Case& c : cases) {
    const TerminalRun r = onTerminal(c.env, "--color=never " + doc.string(), dir);
    EXPECT_EQ(r.status, 0) << c.env << ": the document was shown\n" << r.screen;
    EXPECT_EQ(count(r.screen, "Plain bold <&> end."), 1u) << c.env << "\n" << r.screen;
    EXPECT_EQ(count(r.screen, c.note), 1u) << c.env << "\n" << r.screen;
    EXPECT_EQ(count(r.screen, "showing the document directly"), 1u) << c.env << "\n" << r.screen;
  }
}

TEST_F(CliConventions, PagerIsChosenAsGitChoosesIt) {
  if (!haveScript()) GTEST_SKIP() << "script(1) is not installed";
  const fs::path pager = dir / "pager.sh";
  writeFile(pager, std::string("#!/bin/sh\necho \"pager $1 LESS=[$LESS]\"\ncat\n"));
  fs::permissions(pager, fs::perms::owner_all);
  struct Case {
    std::string env;
    std::string first;  // what the pager says first; "" when no pager runs
  } cases[] = {
      {"PAGER='" + pager.string() + " P'", "pager P LESS=[FRX]"},
      {"LESS=X PAGER='" + pager.string() + " P'", "pager P LESS=[X]"},
      {"WMVIEW_PAGER='" + pager.string() + " W' PAGER='" + pager.string() + " P'", "pager W LESS=[FRX]"},
      {"WMVIEW_PAGER= PAGER='" + pager.string() + " P'", ""},
      {"PAGER=cat", ""},
      {"PAGER=", ""},
  };
  for (const Case& c : cases) {
    const TerminalRun r = onTerminal(c.env, "--color=never " + doc.string(), dir);
    EXPECT_EQ(r.status, 0) << c.env << "\n" << r.screen;
    if (c.first.empty()) {
      EXPECT_EQ(r.screen.find("pager "), std::string::npos) << c.env << "\n" << r.screen;
    } else {
      EXPECT_EQ(r.screen.rfind(c.first, 0), 0u) << c.env << "\n" << r.screen;
    }
    EXPECT_EQ(count(r.screen, "Plain bold <&> end."), 1u) << c.env << "\n" << r.screen;
  }
}

TEST_F(CliConventions, NoColorTurnsAutoColourOff) {
  if (!haveScript()) GTEST_SKIP() << "script(1) is not installed";
  struct Case {
    std::string env;
    std::string options;
    bool styled;
  } cases[] = {
      {"", "", true},
      {"NO_COLOR=1", "", false},
      {"NO_COLOR=", "", true},  // set but empty asks for nothing
      {"NO_COLOR=1", "--color=always", true},
  };
  for (const Case& c : cases) {
    const TerminalRun r = onTerminal(c.env, "--no-pager " + c.options + " " + doc.string(), dir);
    EXPECT_EQ(r.status, 0) << r.screen;
    EXPECT_EQ(r.screen.find("\x1b[1mbold") != std::string::npos, c.styled) << c.env << " " << c.options;
  }
}

TEST_F(CliConventions, VersionNamesTheToolAndTheFiltersBuild) {
  const RunResult info = runWmview({"info"}, dir.path());
  std::string path, date, time;
  for (const std::string& l : lines(info.out)) {
    if (l.rfind("filter: ", 0) == 0) path = l.substr(8);
    if (l.rfind("info 8 (build date): ", 0) == 0) date = l.substr(21);
    if (l.rfind("info 9 (build time): ", 0) == 0) time = l.substr(21);
  }
  ASSERT_FALSE(date.empty()) << info.out;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"convert", "--version"}, {"--version", doc.string()}}) {
    const RunResult r = runWmview(args, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "wmview (wmfilter) " WMF_VERSION "\nfilter: " + path + ", built " + date + " " + time + "\n");
  }
  // Without a filter it still says its own version, and which filter failed.
  const RunResult none = runWmview({"--version", "--filter", (dir / "none.so").string()}, dir.path());
  EXPECT_EQ(none.status, 0);
  ASSERT_EQ(lines(none.out).size(), 2u) << none.out;
  EXPECT_EQ(lines(none.out)[0], "wmview (wmfilter) " WMF_VERSION);
  EXPECT_EQ(lines(none.out)[1].rfind("filter: none loaded (" + (dir / "none.so").string(), 0), 0u);
}

TEST_F(CliConventions, StandardInputIsReadWhenNoFileIsNamed) {
  const std::string bytes = readFile(doc);
  const RunResult r = runWmview({"--color=never"}, dir.path(), &bytes);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, text(doc));
  // From a terminal nothing is read: the user forgot the file.
  if (haveScript()) {
    const TerminalRun t = onTerminal("", "", dir);
    EXPECT_EQ(t.status, 2);
    EXPECT_NE(t.screen.find("wmview: no document given"), std::string::npos) << t.screen;
  }
}

TEST_F(CliConventions, SeveralDocumentsAreShownOneAfterAnother) {
  RunResult r = runWmview({"--no-pager", "--color=never", doc.string(), second.string()}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, text(doc) + text(second));
  // A bad one is reported and the others are shown.
  writeFile(dir / "bad.wm", std::string("not a document"));
  r = runWmview({"--no-pager", "--color=never", second.string(), (dir / "bad.wm").string(), doc.string()},
                dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wmview: " + (dir / "bad.wm").string() + ": not a WordMARC document\n");
  EXPECT_EQ(r.out, text(second) + text(doc));
  const std::string bytes = readFile(second);
  r = runWmview({"--no-pager", "--color=never", doc.string(), "-"}, dir.path(), &bytes);
  EXPECT_EQ(r.out, text(doc) + text(second));
  r = runWmview({"-f", "json", "-o", (dir / "both.json").string(), doc.string(), second.string()},
                dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir / "both.json"), runWmview({"-f", "json", doc.string()}, dir.path()).out +
                                             runWmview({"-f", "json", second.string()}, dir.path()).out);
}

TEST_F(CliConventions, OptionsMayStandBeforeOrAfterTheCommand) {
  const std::string html = runWmview({"-f", "html", doc.string()}, dir.path()).out;
  ASSERT_NE(html.find("<html"), std::string::npos);
  // Each pair must do the same.
  struct Case {
    std::vector<std::string> before;
    std::vector<std::string> after;
  } cases[] = {
      {{"-f", "html", "convert", "-d", (dir / "a").string(), doc.string()},
       {"convert", "-d", (dir / "b").string(), doc.string(), "-f", "html"}},
      {{"--filter", WMF_LIBRARY_PATH, "identify", doc.string()},
       {"identify", doc.string(), "--filter", WMF_LIBRARY_PATH}},
      {{"--points", "chunks", doc.string()}, {"chunks", doc.string(), "--points"}},
      {{"-j", "2", "-d", (dir / "c").string(), "convert", doc.string()},
       {"convert", doc.string(), "-d", (dir / "d").string(), "-j", "2"}},
  };
  for (const Case& c : cases) {
    const RunResult before = runWmview(c.before, dir.path());
    const RunResult after = runWmview(c.after, dir.path());
    EXPECT_EQ(before.status, 0) << c.before[0] << ": " << before.err;
    EXPECT_EQ(before.status, after.status);
    EXPECT_EQ(before.out, after.out);
  }
  for (const char* out : {"a", "b"}) EXPECT_EQ(readFile(dir / out / "doc.html"), html) << out;
  for (const char* out : {"c", "d"}) EXPECT_EQ(readFile(dir / out / "doc.txt"), text(doc)) << out;
  EXPECT_FALSE(fs::exists(dir / "a" / "doc.txt"));
}

TEST_F(CliConventions, FormatNamesAndChoicesInAnyCase) {
  const std::string json = runWmview({"-f", "json", doc.string()}, dir.path()).out;
  for (const char* name : {"JSON", "Json"}) {
    const RunResult r = runWmview({"-f", name, doc.string()}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, json) << name;
  }
  const RunResult r = runWmview({"--color=ALWAYS", doc.string()}, dir.path());
  EXPECT_NE(r.out.find("\x1b[1m"), std::string::npos);
}

TEST_F(CliConventions, EveryMistakeIsOneSentenceAndWritesNothing) {
  const std::string d = (dir / "out").string();
  const std::string f = doc.string();
  struct Case {
    std::vector<std::string> args;
    std::string sentence;
  } cases[] = {
      // Options the command does not use.
      {{"chunks", "-f", "json", f}, "-f does not apply to chunks"},
      {{"identify", "-o", d, f}, "-o does not apply to identify"},
      {{"-d", d, f}, "-d does not apply to viewing"},
      {{"info", "--points"}, "--points does not apply to info"},
      {{"convert", "-d", d, "--chunk", "1", f}, "--chunk does not apply to convert"},
      {{"convert", "-d", d, "--no-pager", f}, "--no-pager does not apply to convert"},
      {{"--filter-only", f}, "--filter-only does not apply to viewing"},
      // Values.
      {{"--chunk", "-1", f}, "--chunk must be 0 or more"},
      {{"--chunk", "two", f}, "--chunk must be 0 or more"},
      {{"convert", "-j", "0", "-d", d, f}, "-j must be 1 or more"},
      {{"convert", "-j", "x", "-d", d, f}, "-j must be 1 or more"},
      {{"--color=sometimes", f}, "--color must be auto, always or never"},
      // Shape.
      {{"--frobnicate", f}, "unknown option --frobnicate"},
      {{f, "-f"}, "--format needs a value"},
      {{"convert", f}, "convert needs an output folder, -d DIR"},
      {{"convert", "-d", d}, "convert needs at least one document"},
      {{"chunks", f, f}, "chunks takes one document"},
      {{"identify"}, "identify needs at least one file"},
  };
  for (const Case& c : cases) {
    const RunResult r = runWmview(c.args, dir.path());
    EXPECT_EQ(r.status, 2) << c.sentence;
    EXPECT_EQ(r.err, "wmview: " + c.sentence + " (see wmview --help)\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(d)) << c.sentence;
  }
  const RunResult r = runWmview({"-f", "PDF", f}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("wmview: unknown format 'PDF'; the formats are text, html, md, json", 0), 0u)
      << r.err;
  EXPECT_EQ(lines(r.err).size(), 1u);
}

}  // namespace
