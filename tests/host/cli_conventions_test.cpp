// wmview's command line as users of other converters expect it, through the
// real binary: --version, standard input, several documents, options before
// or after the command, options a command does not use refused, one
// sentence per mistake, and a pager that cannot run never costs the
// document.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "host/render/renderer.h"
#include "testkit/random_document.h"
#include "tests/host/host_fixtures.h"

using hostt::lines;
using hostt::readFile;
using hostt::RunResult;
using hostt::runWmview;
using hostt::ScratchDir;
using hostt::writeFile;
namespace fs = std::filesystem;

namespace {

// Runs the built wmview as a child process against small documents in a scratch folder and
// compares exit status, standard output and standard error. Runs that need a terminal go through
// onTerminal(), which returns both streams as one screen; the others give them apart. Expected
// bytes mostly come from another run of wmview, so those tests prove that two ways of asking
// agree, not that the rendering is right. The statuses follow one scheme: 0 for success, 1 when a
// document or folder fails, 2 when the command line itself is wrong.
class CliConventions : public ::testing::Test {
 protected:
  // GoogleTest calls this before each test on a fresh object, so a test may add files or folders
  // without disturbing the next one. The second document is a single paragraph with its own
  // wording, so that output in the wrong order or from the wrong document shows up.
  void SetUp() override {
    doc = dir / "doc.wm";
    writeFile(doc, hostt::everythingDocument());
    wmwriter::DocBuilder other;
    other.format(wmwriter::Format()).text("Second document").paragraphEnd();
    second = dir / "second.wm";
    writeFile(second, other.build());
  }
  // Gives the plain text rendering that other ways of running are compared with. The pager and
  // colours are switched off so the bytes hold nothing but the text. The exit status is dropped
  // here, so a test that uses this must check the status of its own run.
  std::string text(const fs::path& p) {
    return runWmview({"--no-pager", "--color=never", p.string()}, dir.path()).out;
  }
  ScratchDir dir;
  fs::path doc;
  fs::path second;
};

struct TerminalRun {
  // Stays -1 when the command did not end by exiting, for example when a signal killed it, so it
  // matches none of the statuses the tests expect.
  int status = -1;
  std::string screen;  // standard output and standard error, as the terminal shows them
};

// Runs wmview on a terminal (made by script(1)) with `env` set: NAME=VALUE
// words as a shell reads them.
TerminalRun onTerminal(const std::string& env, const std::string& args, const ScratchDir& dir) {
  // The same file is overwritten by the next call, so the screen is read into the result before
  // returning.
  const fs::path screen = dir / ".screen";
  // The string passes through two shells: the one std::system starts, and the one script runs for
  // -c. Single quotes in `env` survive the outer double quotes, so PAGER='x -R' reaches the inner
  // shell as one word; a double quote, dollar sign or backquote would already be taken by the
  // outer one. The -e option hands back wmview's own status, and timeout ends a run that waits for
  // input. The -u options remove the tester's own settings before `env` adds the wanted ones.
  const std::string cmd = "timeout 60 script -qefc \"env -u WMVIEW_PAGER -u PAGER -u LESS -u NO_COLOR " +
                          env + " " WMVIEW_PATH " " + args + "\" /dev/null > " + screen.string() +
                          " 2>&1 < /dev/null";
  const int raw = std::system(cmd.c_str());
  TerminalRun r;
  // std::system returns a wait status, not an exit code: an exit with 2 arrives as 512 on Linux,
  // so it must be unpacked before a test can compare it.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  // A terminal ends lines with a carriage return and a line feed, and both streams are mixed, so
  // tests look for phrases in the screen and do not compare it whole with text().
  r.screen = readFile(screen);
  return r;
}

// Asks the shell, since script is not installed everywhere. Tests that need a terminal throughout
// skip themselves without it; the standard input test drops just its terminal part.
bool haveScript() { return std::system("command -v script > /dev/null 2>&1") == 0; }

// Counts overlapping matches too, because the search resumes one character after each hit: "aa"
// occurs twice in "aaa". An empty needle would count every position, the end included.
size_t count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// The cases fail at different moments: a command that cannot start, one that starts and exits with
// 1, and one that the shell cannot find. In each the user must still get the document and status
// 0.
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
    // Exactly one, not at least one: falling back to direct output must not show the document a
    // second time.
    EXPECT_EQ(count(r.screen, "Plain bold <&> end."), 1u) << c.env << "\n" << r.screen;
    EXPECT_EQ(count(r.screen, c.note), 1u) << c.env << "\n" << r.screen;
    EXPECT_EQ(count(r.screen, "showing the document directly"), 1u) << c.env << "\n" << r.screen;
  }
}

// The rows fix the order of choice: WMVIEW_PAGER wins over PAGER, even when it is set but empty,
// and an empty value or plain cat means no pager. LESS becomes FRX only when the user has not set
// it; LESS=X stays X.
TEST_F(CliConventions, PagerIsChosenAsGitChoosesIt) {
  if (!haveScript()) GTEST_SKIP() << "script(1) is not installed";
  const fs::path pager = dir / "pager.sh";
  // This pager prints its first argument and the LESS it was given, then copies the document. The
  // argument, P or W, tells which variable the command was taken from.
  writeFile(pager, std::string("#!/bin/sh\necho \"pager $1 LESS=[$LESS]\"\ncat\n"));
  // The pager is started by its path, which needs the execute permission.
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
      // With a start position of 0, rfind can match only at the very beginning, so this also
      // proves that nothing was written to the screen before the pager spoke.
      EXPECT_EQ(r.screen.rfind(c.first, 0), 0u) << c.env << "\n" << r.screen;
    }
    EXPECT_EQ(count(r.screen, "Plain bold <&> end."), 1u) << c.env << "\n" << r.screen;
  }
}

// Each run skips the pager, so wmview itself writes to the terminal and automatic colour has a
// reason to be on. The last row shows that an explicit --color=always outranks NO_COLOR.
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
    // The escape that starts bold must stand directly before the word, so other escape sequences
    // on the screen do not count as styling.
    EXPECT_EQ(r.screen.find("\x1b[1mbold") != std::string::npos, c.styled) << c.env << " " << c.options;
  }
}

// The filter's path and build time differ from build to build, so they are taken from what "info"
// prints, and --version must then repeat them exactly.
TEST_F(CliConventions, VersionNamesTheToolAndTheFiltersBuild) {
  const RunResult info = runWmview({"info"}, dir.path());
  std::string path, date, time;
  for (const std::string& l : lines(info.out)) {
    // The numbers given to substr are the lengths of the prefixes: "filter: " has 8 characters and
    // each of the two info prefixes has 21. Changing a label means changing its number too.
    if (l.rfind("filter: ", 0) == 0) path = l.substr(8);
    if (l.rfind("info 8 (build date): ", 0) == 0) date = l.substr(21);
    if (l.rfind("info 9 (build time): ", 0) == 0) time = l.substr(21);
  }
  // Without a date the comparisons below would be made against a line with holes in it, so the
  // test stops here and shows what info printed.
  ASSERT_FALSE(date.empty()) << info.out;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"convert", "--version"}, {"--version", doc.string()}}) {
    const RunResult r = runWmview(args, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole output is compared, so naming a command or a document beside --version must not
    // add anything to it.
    EXPECT_EQ(r.out, "wmview (wmfilter) " WMF_VERSION "\nfilter: " + path +
                         ", version " WMF_VERSION ", built " + date + " " + time + "\n");
  }
  // Without a filter it still says its own version, and which filter failed.
  const RunResult none = runWmview({"--version", "--filter", (dir / "none.so").string()}, dir.path());
  EXPECT_EQ(none.status, 0);
  // This has to be an ASSERT: the next lines index the first two lines and would read past the end
  // if fewer came back.
  ASSERT_EQ(lines(none.out).size(), 2u) << none.out;
  EXPECT_EQ(lines(none.out)[0], "wmview (wmfilter) " WMF_VERSION);
  // Only the start is compared, because the text after the path is the reason for the failure,
  // which this test leaves open.
  EXPECT_EQ(lines(none.out)[1].rfind("filter: none loaded (" + (dir / "none.so").string(), 0), 0u);
}

TEST_F(CliConventions, StandardInputIsReadWhenNoFileIsNamed) {
  const std::string bytes = readFile(doc);
  // The third argument is what the child reads on its standard input.
  const RunResult r = runWmview({"--color=never"}, dir.path(), &bytes);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, text(doc));
  // From a terminal nothing is read: the user forgot the file.
  if (haveScript()) {
    // With no arguments, standard input is the terminal itself. Status 2 shows that wmview gave up
    // at once; had it waited for input, timeout would have ended it with another status.
    const TerminalRun t = onTerminal("", "", dir);
    EXPECT_EQ(t.status, 2);
    EXPECT_NE(t.screen.find("wmview: no document given"), std::string::npos) << t.screen;
  }
}

TEST_F(CliConventions, SeveralDocumentsAreShownOneAfterAnother) {
  // Each under a line naming it, as head(1) does, on a terminal, a pipe or
  // in a file.
  const auto heading = [](const fs::path& p, bool first) {
    // The blank line belongs to the heading that follows a document, not to the end of the
    // document, so the first heading has none and the output does not end with one.
    return std::string(first ? "" : "\n") + "==> " + p.string() + " <==\n";
  };
  RunResult r = runWmview({"--no-pager", "--color=never", doc.string(), second.string()}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string both = heading(doc, true) + text(doc) + heading(second, false) + text(second);
  EXPECT_EQ(r.out, both);
  r = runWmview({"-o", (dir / "both.txt").string(), "--color=never", doc.string(), second.string()},
                dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir / "both.txt"), both);
  // A bad one is reported and the others are shown.
  writeFile(dir / "bad.wm", std::string("not a document"));
  r = runWmview({"--no-pager", "--color=never", second.string(), (dir / "bad.wm").string(), doc.string()},
                dir.path());
  // One bad document makes the status 1 even though the other two are shown.
  EXPECT_EQ(r.status, 1);
  // The number is the first two bytes read high byte first: 'n' is 110 and 'o' is 111, so 110 *
  // 256 + 111 = 28271.
  EXPECT_EQ(r.err,
            "wmview: " + (dir / "bad.wm").string() +
                ": not a WordMARC document (it does not begin with a record: its first length field reads "
                "28271, more than the 1535 bytes a record can hold)\n");
  // The refused document gets no heading, and the one after it still starts with a blank line
  // because something was shown before it.
  EXPECT_EQ(r.out, heading(second, true) + text(second) + heading(doc, false) + text(doc));
  const std::string bytes = readFile(second);
  r = runWmview({"--no-pager", "--color=never", doc.string(), "-"}, dir.path(), &bytes);
  // A lone "-" stands for standard input at its place among the names.
  EXPECT_EQ(r.out, heading(doc, true) + text(doc) + "\n==> standard input <==\n" + text(second));
  // A format that holds one document refuses several, in one line, and
  // writes nothing.
  for (const char* format : {"json", "html", "md", "pandoc", "odt", "trace"}) {
    r = runWmview({"-f", format, "-o", (dir / "both.out").string(), doc.string(), second.string()},
                  dir.path());
    // This is refused as a mistake in the command line, before the output file is created; both
    // documents are good, so status 1 would be wrong.
    EXPECT_EQ(r.status, 2) << format;
    EXPECT_EQ(r.err, std::string("wmview: -f ") + format +
                         " holds one document, not 2: convert several with 'wmview convert -f " + format +
                         " -d DIR'\n");
    EXPECT_FALSE(fs::exists(dir / "both.out")) << format;
  }
}

// A document large enough that a view reads it on one thread and renders it
// on a second: -j 1 keeps to one, and the bytes are the same either way.
TEST_F(CliConventions, ViewingOnOneThreadWritesWhatTwoWrite) {
  const fs::path large = dir / "large.wm";
  writeFile(large, randomdoc::typical(size_t{1} << 20, 11));
  for (const char* format : {"text", "html", "json"}) {
    const RunResult two = runWmview({"--no-pager", "-f", format, large.string()}, dir.path());
    const RunResult one = runWmview({"--no-pager", "-j", "1", "-f", format, large.string()}, dir.path());
    EXPECT_EQ(two.status, 0) << format << ": " << two.err;
    EXPECT_EQ(one.status, 0) << format << ": " << one.err;
    // More than half a mebibyte (524288 bytes) must come out, so the comparison below cannot pass
    // on two short or empty outputs.
    EXPECT_GT(two.out.size(), size_t{1} << 19) << format;
    EXPECT_EQ(one.out, two.out) << format;
  }
}

// Each pair writes into two different folders, so that the second run cannot cover up what the
// first one failed to write.
TEST_F(CliConventions, OptionsMayStandBeforeOrAfterTheCommand) {
  const std::string html = runWmview({"-f", "html", doc.string()}, dir.path()).out;
  // The HTML is the yardstick for the files checked at the end; if it were empty, those checks
  // would prove nothing.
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
    // Only the first run is checked for 0; equality then carries that over to the second.
    EXPECT_EQ(before.status, after.status);
    EXPECT_EQ(before.out, after.out);
  }
  // Convert puts its results into files, so equal standard output is not enough and the files are
  // compared as well. The runs without -f show that text is what convert writes by default.
  for (const char* out : {"a", "b"}) EXPECT_EQ(readFile(dir / out / "doc.html"), html) << out;
  for (const char* out : {"c", "d"}) EXPECT_EQ(readFile(dir / out / "doc.txt"), text(doc)) << out;
  // Had the -f before the command been dropped, folder "a" would hold a text file.
  EXPECT_FALSE(fs::exists(dir / "a" / "doc.txt"));
}

TEST_F(CliConventions, DashDashMakesTheNextNamesFilesForEveryCommand) {
  // The name begins with "-" only when it is given relative to its folder, so these commands run
  // in a shell inside that folder and not with a full path as elsewhere.
  fs::copy_file(second, dir / "-n.wm");
  // Each command on a file whose name starts with "-", and what it must show.
  const struct {
    const char* command;
    const char* shows;
  } cases[] = {
      {"\"$WMVIEW\" --no-pager --color=never -- -n.wm", "Second document"},
      {"\"$WMVIEW\" identify -- -n.wm", "-n.wm: WordMARC document"},
      {"\"$WMVIEW\" info -- -n.wm", "file: -n.wm"},
      {"\"$WMVIEW\" chunks -- -n.wm", "chunk  position"},
      {"\"$WMVIEW\" convert -d out -- -n.wm && cat out/-n.txt", "Second document"},
  };
  for (const auto& c : cases) {
    const RunResult r = hostt::runShell(c.command, dir.path());
    EXPECT_EQ(r.status, 0) << c.command << ": " << r.err;
    EXPECT_NE(r.out.find(c.shows), std::string::npos) << c.command << ": " << r.out;
  }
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
  // All cases share this folder name and none may create it, so the check after each run points at
  // the first case that does.
  const std::string d = (dir / "out").string();
  const std::string f = doc.string();
  // The sentence is kept without the "wmview: " in front and the hint behind, which the loop adds.
  // The numeric rows sit on the edges: 7 and 4097 lie just outside the sizes 8 to 4096, and 0 is
  // just below the least page and thread count.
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
      {{"-j", "0", f}, "-j must be 1 or more"},
      {{"--color=sometimes", f}, "--color must be auto, always or never"},
      {{"--page", "0", f}, "--page must be 1 or more"},
      {{"--size", "7", f}, "--size must be 8 to 4096 pixels"},
      {{"--size", "4097", f}, "--size must be 8 to 4096 pixels"},
      {{"--page", "2", f}, "--page goes with -f png or svg"},
      {{"-f", "html", "--size", "256", f}, "--size goes with -f png or svg"},
      {{"identify", "--page", "1", f}, "--page does not apply to identify"},
      // Shape.
      {{"--frobnicate", f}, "unknown option --frobnicate"},
      {{f, "-f"}, "--format needs a value"},
      {{"--no-pager=x", f}, "--no-pager takes no value"},
      {{"convert", f}, "convert needs an output folder, -d DIR"},
      {{"convert", "-d", d}, "convert needs at least one document"},
      {{"chunks", f, f}, "chunks takes one document"},
      {{"identify"}, "identify needs at least one file"},
  };
  for (const Case& c : cases) {
    const RunResult r = runWmview(c.args, dir.path());
    EXPECT_EQ(r.status, 2) << c.sentence;
    // Comparing the whole of standard error is what limits a mistake to one sentence: a second
    // message or a warning would fail here.
    EXPECT_EQ(r.err, "wmview: " + c.sentence + " (see wmview --help)\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(d)) << c.sentence;
  }
  const RunResult r = runWmview({"-f", "RTF", f}, dir.path());
  EXPECT_EQ(r.status, 2);
  // Only the beginning of the list of formats is fixed, so further ones may follow; the line count
  // below still keeps it to one sentence.
  EXPECT_EQ(r.err.rfind("wmview: unknown format 'RTF'; the formats are text, html, md, gfm, json", 0), 0u)
      << r.err;
  EXPECT_EQ(lines(r.err).size(), 1u);
}

// Returns paths relative to `root`, as a set because directories are listed in no fixed order.
// Folders themselves are left out, so an empty one goes unnoticed, and linked folders are not
// entered. The root must exist, or the iterator throws.
std::set<std::string> filesUnder(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory()) out.insert(e.path().lexically_relative(root).string());
  return out;
}

TEST_F(CliConventions, ConvertRecursiveMirrorsTheTree) {
  const fs::path in = dir / "in";
  fs::create_directories(in / "sub" / "deeper");
  // An empty folder must neither fail the conversion nor count as anything in the summary.
  fs::create_directories(in / "sub" / "nothing here");
  fs::copy_file(doc, in / "a.wm");
  fs::copy_file(second, in / "sub" / "b.wm");
  fs::copy_file(doc, in / "sub" / "deeper" / "c");  // a document needs no extension
  writeFile(in / "sub" / "notes.txt", std::string("plain text beside the documents"));
  // The link points back at the top of its own tree, so following it would visit the same
  // documents again and again.
  fs::create_directory_symlink(in, in / "sub" / "loop");  // never followed
  const fs::path loose = dir / "loose.wm";
  fs::copy_file(second, loose);

  const fs::path out = dir / "out";
  const RunResult r =
      runWmview({"convert", "-r", "-f", "html", "-d", out.string(), in.string(), loose.string()}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  // The four are a.wm, b.wm, c and loose.wm; notes.txt is the skipped file and "loop" the link.
  // The status stays 0, since a file that is no document is not an error when a folder was named.
  EXPECT_EQ(
      r.err,
      "wmview: converted 4 of 4 documents; 1 file not WordMARC, skipped; 1 link to a folder not followed\n");
  // Paths are kept from below the named folder, so "in" itself does not appear, while a document
  // named directly lands at the top. An extension is replaced, and "c", which has none, gains one.
  EXPECT_EQ(filesUnder(out),
            (std::set<std::string>{"a.html", "sub/b.html", "sub/deeper/c.html", "loose.html"}));
  const std::string html = runWmview({"-f", "html", doc.string()}, dir.path()).out;
  const std::string secondHtml = runWmview({"-f", "html", second.string()}, dir.path()).out;
  // The title names the document as convert found it.
  auto titled = [](std::string h, const std::string& from, const std::string& to) {
    // The search goes on after the inserted text, so a new name that contains the old one would
    // not be replaced again.
    for (size_t at = h.find(from); at != std::string::npos; at = h.find(from, at + to.size()))
      h.replace(at, from.size(), to);
    return h;
  };
  EXPECT_EQ(readFile(out / "a.html"), titled(html, "doc.wm", "a.wm"));
  EXPECT_EQ(readFile(out / "sub" / "b.html"), titled(secondHtml, "second.wm", "b.wm"));
  EXPECT_EQ(readFile(out / "sub" / "deeper" / "c.html"), titled(html, "doc.wm", "c"));

  // A folder without -r is a mistake that names the cure; nothing is written.
  const RunResult folder = runWmview({"convert", "-d", (dir / "out2").string(), in.string()}, dir.path());
  // This counts as a mistake in the command line, hence 2, but the message carries its own remedy
  // in place of the pointer to --help.
  EXPECT_EQ(folder.status, 2);
  EXPECT_EQ(folder.err, "wmview: " + in.string() + ": is a folder (add -r to convert the documents in it)\n");
  EXPECT_FALSE(fs::exists(dir / "out2"));
}

// Three documents are passed in each case, so an error repeated for each document would show as
// extra lines.
TEST_F(CliConventions, AnOutputFolderThatCannotBeWrittenIsOneError) {
  const fs::path file = dir / "a-file";
  writeFile(file, std::string("x"));
  struct Case {
    fs::path outDir;
    std::string reason;
  };
  std::vector<Case> cases = {
      {file, "is not a folder"},
      {file / "below", "cannot make the folder (Not a directory)"},
  };
  // The superuser may write regardless of permission bits, so these two cases would not fail as
  // expected there.
  if (geteuid() != 0) {
    fs::create_directories(dir / "locked");
    // Read and execute without write: the folder can be listed and entered, but nothing can be
    // created in it.
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    cases.push_back({dir / "locked", "cannot write into the folder (Permission denied)"});
    cases.push_back({dir / "locked" / "new", "cannot make the folder (Permission denied)"});
  }
  for (const Case& c : cases) {
    const RunResult r = runWmview(
        {"convert", "-d", c.outDir.string(), doc.string(), second.string(), doc.string()}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "wmview: " + c.outDir.string() + ": " + c.reason + "\n");
  }
}

// The expected figures follow from the builder calls. Columns are 144 twips wide: margin 4 gives
// (4 - 1) * 144 = 432 and 60 gives 59 * 144 = 8496, while tab 20 gives 20 * 144 = 2880. Three half
// lines of 120 twips make 360. The numbers in parentheses after attributes are not counts: bold is
// turned on once and still reads (4).
TEST_F(CliConventions, InfoDescribesTheDocument) {
  wmwriter::DocBuilder b;
  b.format(
      wmwriter::Format().margins({4, 60}).tabs({20, 30, 40}).alignChars({',', '.', '.'}).halfLineSpacing(3));
  b.text("Head").tab().attr4On().text("bold").attr4Off().paragraphEnd();
  b.text("Sum").decimalTab().text("1,5").byte(7).text("x").paragraphEnd();
  b.charAttrs(0x40, 'u').paraMode().text("set off").paragraphEnd();
  writeFile(dir / "facts.wm", b.build());
  const RunResult r = runWmview({"info", (dir / "facts.wm").string()}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  // The size is taken from the file, so the test does not depend on how many bytes the builder
  // needs for this text.
  const std::string size = std::to_string(fs::file_size(dir / "facts.wm"));
  EXPECT_EQ(r.out,
            "file: " + (dir / "facts.wm").string() +
                "\n"
                "type: WordMARC document (file type 120, class 1, WORDMARC)\n"
                "identification: WordMARC document (its 4 records reach exactly to the end of the file, "
                "the format record at offset 0)\n"
                "size: " +
                size +
                " bytes\n"
                "paragraphs: 3\n"
                "chunks: 4\n"
                "characters: 23\n"
                "margins (twips): left 432, right 8496\n"
                "line spacing: 360 twips (1.5 lines)\n"
                "tab stops (twips): 2880 aligned on ',', 4320, 5760\n"
                "attributes: underline (2), bold (4)\n"
                "special characters: tab (1), required space (3)\n"
                "paragraph modes other than normal: set off (3)\n"
                "ends inside a record: no\n");
  // A document cut inside its last record says so, as wmview's warning does.
  const std::string whole = readFile(dir / "facts.wm");
  // Dropping three bytes leaves the last record shorter than its length says. The document is
  // still described with status 0, and the damage is reported in the text.
  writeFile(dir / "cut.wm", whole.substr(0, whole.size() - 3));
  const RunResult cut = runWmview({"info", (dir / "cut.wm").string()}, dir.path());
  EXPECT_EQ(cut.status, 0) << cut.err;
  EXPECT_NE(cut.out.find("\nends inside a record: yes (truncated?)\n"), std::string::npos) << cut.out;
  EXPECT_NE(
      cut.out.find("\nidentification: WordMARC document, damaged (cut short: it ends inside the record at "),
      std::string::npos)
      << cut.out;

  // Not a document: refused with the reason and status 1; --force asks the
  // filter, which says what it makes of it. No file, or --filter-only: the filter.
  const RunResult notOne = runWmview({"info", (dir / "a.txt").string()}, dir.path());
  // The run above must stay before this line: it needs the file to be absent, and its result is
  // checked at the end of the test.
  writeFile(dir / "a.txt", std::string("hello"));
  const RunResult text = runWmview({"info", (dir / "a.txt").string()}, dir.path());
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.out, "");
  // Again the first two bytes, high byte first: 'h' is 104 and 'e' is 101, so 104 * 256 + 101 =
  // 26725.
  EXPECT_EQ(text.err,
            "wmview: " + (dir / "a.txt").string() +
                ": not a WordMARC document (it does not begin with a record: its first length field "
                "reads 26725, more than the 1535 bytes a record can hold)\n");
  const RunResult forced = runWmview({"info", "--force", (dir / "a.txt").string()}, dir.path());
  // Forcing gets the filter's answer printed, but the file is still no document, so the status
  // stays 1.
  EXPECT_EQ(forced.status, 1);
  EXPECT_EQ(forced.out,
            "file: " + (dir / "a.txt").string() + "\ntype: not a WordMARC document\nsize: 5 bytes\n");
  const std::string filter = runWmview({"info"}, dir.path()).out;
  EXPECT_EQ(filter.rfind("filter: ", 0), 0u);
  // With --filter-only the named document has no influence: the output equals that of a run
  // without a file.
  EXPECT_EQ(runWmview({"info", "--filter-only", doc.string()}, dir.path()).out, filter);
  EXPECT_EQ(notOne.status, 1);
  EXPECT_EQ(notOne.err, "wmview: " + (dir / "a.txt").string() + ": not found\n");
}

// What bash completes for the words typed so far (the last may be empty).
std::set<std::string> bashCompletes(const std::string& typed, const ScratchDir& dir) {
  // Does by hand what bash does before calling a completion function. "wmview -f " splits into two
  // words, the trailing space adds an empty third, and COMP_CWORD becomes 2; "wmview con" stays at
  // two words with COMP_CWORD 1. The function called is named after the first word, so wmwrite
  // works too. `typed` goes into the script unquoted and must be plain words.
  const std::string script = ". " WMF_SOURCE_DIR "/completions/wmview.bash\nCOMP_WORDS=(" + typed +
                             ")\n[[ \"" + typed + "\" == *' ' ]] && COMP_WORDS+=('')\n" +
                             "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n_${COMP_WORDS[0]}\n" +
                             "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
  writeFile(dir / "complete.sh", script);
  // Runs inside the scratch folder because file names are completed from the current one. The
  // script and its output lie there as well and could turn up as candidates for a matching prefix.
  const std::string cmd = "cd " + dir.path().string() + " && timeout 60 bash complete.sh > complete.out";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::set<std::string> out;
  // With no candidates printf still writes one empty line, which is dropped so that the result is
  // an empty set.
  for (const std::string& l : lines(readFile(dir / "complete.out")))
    if (!l.empty()) out.insert(l);
  return out;
}

TEST_F(CliConventions, BashCompletesCommandsOptionsAndEveryFormat) {
  std::set<std::string> formats;
  // The names come from the renderer's own list, so a format added there fails this test until the
  // completion script knows it.
  for (const char* name : wmhost::formatNames()) formats.insert(name);
  EXPECT_EQ(bashCompletes("wmview -f ", dir), formats) << "the completion knows every format wmview knows";
  EXPECT_EQ(bashCompletes("wmview convert --format ", dir), formats);
  EXPECT_EQ(bashCompletes("wmview --color ", dir), (std::set<std::string>{"auto", "always", "never"}));
  EXPECT_EQ(bashCompletes("wmview con", dir), (std::set<std::string>{"convert"}));
  EXPECT_EQ(bashCompletes("wmview chunks --p", dir), (std::set<std::string>{"--points"}));
  EXPECT_EQ(bashCompletes("wmview convert -r", dir), (std::set<std::string>{"-r"}));
  EXPECT_EQ(bashCompletes("wmview --po", dir), std::set<std::string>{}) << "--points belongs to chunks";
  EXPECT_EQ(bashCompletes("wmwrite --v", dir), (std::set<std::string>{"--version"}));
  EXPECT_EQ(bashCompletes("wmview sec", dir), (std::set<std::string>{"second.wm"}));
  // Every long option --help lists is completed after some command.
  std::set<std::string> listed, completed;
  // Takes the first "--" word of each line that starts with two spaces and a dash, up to a space
  // or comma: "  -f, --format " would give "--format". If neither follows, the length is larger
  // than what is left and substr stops at the end of the line.
  for (const std::string& l : lines(runWmview({"--help"}, dir.path()).out)) {
    const size_t at = l.find("--");
    if (l.rfind("  -", 0) == 0 && at != std::string::npos)
      listed.insert(l.substr(at, l.find_first_of(" ,", at) - at));
  }
  // Guards against a change in the help layout that leaves nothing to parse, when two empty sets
  // would agree.
  ASSERT_GT(listed.size(), 5u);
  for (const char* command : {"wmview --", "wmview convert --", "wmview chunks --", "wmview info --"})
    for (const std::string& o : bashCompletes(command, dir)) completed.insert(o);
  // Equality works both ways: an option missing from the completion fails, and so does a completed
  // one that --help does not list.
  EXPECT_EQ(completed, listed);
}

}  // namespace
