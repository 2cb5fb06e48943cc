// wmwrite's front end through its real binary: '-' for standard input and
// output, --version, a byte order mark and CRLF line ends taken as plain
// text, and every input that cannot be read one line "FILE: reason" with
// status 1, never a crash.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// Binary mode hands back CR and LF bytes as they stand, so documents compare byte for byte. A file
// that cannot be opened gives an empty string, not a failure.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Gives each test its own temporary directory and a sample pair: `letter` is the markup,
// `letterDocument` the committed bytes that translating it must give.
class WmwriteCli : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "wmwrite_cli.XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
    dir = mkdtemp(pattern.data());
    letter = readText(fs::path(WMF_SOURCE_DIR) / "samples" / "letter.wmt");
    letterDocument = readText(fs::path(WMF_SOURCE_DIR) / "samples" / "letter.wm");
  }
  void TearDown() override {
    // With an error code passed, a removal that fails is ignored rather than thrown out of the
    // teardown.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  struct Run {
    int status = -1;
    std::string out;
    std::string err;
  };
  // Runs wmwrite with `args` (a shell word list), standard input from `in`.
  Run wmwrite(const std::string& args, const std::string& in = "") {
    // Written on every run, even when empty, so a wmwrite that reads standard input meets its end
    // and does not wait on the terminal of the test run.
    writeText(dir / "stdin", in);
    // A wmwrite that hangs is ended after 60 seconds and timeout then exits with 124, a status no
    // test accepts. The redirections empty both capture files first, so nothing is left from an
    // earlier run.
    const std::string cmd = "timeout 60 " WMWRITE_PATH " " + args + " < " + (dir / "stdin").string() + " > " +
                            (dir / "stdout").string() + " 2> " + (dir / "stderr").string();
    const int raw = std::system(cmd.c_str());
    // The exit code means something only after a normal exit; otherwise the status is -1.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(dir / "stdout"), readText(dir / "stderr")};
  }

  fs::path dir;
  std::string letter;
  std::string letterDocument;
};

TEST_F(WmwriteCli, DashIsStandardInputAndOutput) {
  Run r = wmwrite("- -o -", letter);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, letterDocument);
  r = wmwrite("- -o " + (dir / "out.wm").string(), letter);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readText(dir / "out.wm"), letterDocument);
  r = wmwrite("- -o -", "text\n{nope}\n");
  EXPECT_EQ(r.status, 1);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(r.err.rfind("standard input:2: ", 0), 0u) << r.err;
  EXPECT_EQ(r.out, "") << "nothing written on an error";
}

TEST_F(WmwriteCli, ByteOrderMarkAndCrlfLineEndsReadAsPlainText) {
  std::string crlf;
  for (char c : letter) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string& source : {"\xEF\xBB\xBF" + letter, crlf, "\xEF\xBB\xBF" + crlf}) {
    const Run r = wmwrite("- -o -", source);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, letterDocument);
  }
  // A line number still counts CRLF lines as lines.
  const Run r = wmwrite("- -o -", "\xEF\xBB\xBFone\r\ntwo\r\n{nope}\r\n");
  EXPECT_EQ(r.err.rfind("standard input:3: ", 0), 0u) << r.err;
}

TEST_F(WmwriteCli, InputsThatCannotBeReadAreOneLineAndStatusOne) {
  fs::create_directories(dir / "folder");
  struct Case {
    std::string input;
    std::string line;  // the whole of stderr
  };
  std::vector<Case> cases = {
      {(dir / "folder").string(), (dir / "folder").string() + ": cannot read (it is a folder)\n"},
      {(dir / "missing.wmt").string(),
       (dir / "missing.wmt").string() + ": cannot read (No such file or directory)\n"},
      // Opens, then every read fails (EIO), for root too.
      {"/proc/self/mem", "/proc/self/mem: cannot read (Input/output error)\n"},
  };
  // Root reads a file whatever its permission bits, so this case would not fail there.
  if (geteuid() != 0) {
    writeText(dir / "locked.wmt", letter);
    fs::permissions(dir / "locked.wmt", fs::perms::none);
    cases.push_back({(dir / "locked.wmt").string(),
                     (dir / "locked.wmt").string() + ": cannot read (Permission denied)\n"});
  }
  for (const Case& c : cases) {
    const Run r = wmwrite(c.input + " -o " + (dir / "out.wm").string());
    EXPECT_EQ(r.status, 1) << c.input;
    EXPECT_EQ(r.err, c.line);
    // All cases share one output path, so a file made by any of them would show here.
    EXPECT_FALSE(fs::exists(dir / "out.wm")) << c.input;
  }
}

TEST_F(WmwriteCli, VersionAndUsage) {
  Run r = wmwrite("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "wmwrite (wmfilter) " WMF_VERSION "\n");
  // In order: no arguments, no output, no input, two inputs, an unknown option. Status 2 sets
  // these apart from the 1 of an unreadable input.
  for (const char* args : {"", "in.wmt", "-o x.wm", "a b -o c", "--frobnicate in.wmt -o x.wm"}) {
    r = wmwrite(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
    EXPECT_NE(r.err.find("(see wmwrite --help)"), std::string::npos) << r.err;
  }
}

}  // namespace
