// The files wmview and wmwrite write, through their real binaries: never one
// of their inputs, a link kept and its target replaced, the mode kept,
// devices and FIFOs written in place, the reason of a failed write, any
// name the system accepts, and no temporary left behind by a fatal signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/host/host_fixtures.h"

using hostt::lines;
using hostt::readFile;
using hostt::RunResult;
using hostt::runShell;
using hostt::ScratchDir;
using hostt::writeFile;
namespace fs = std::filesystem;

namespace {

constexpr const char* kMarkup = "Some text\n\nA second paragraph\n";

// The two tools, each given one input and one output.
struct Tool {
  const char* name;
  const char* input;  // made by the fixture in the scratch folder
  std::function<std::string(const std::string& in, const std::string& out)> command;
};

const Tool kTools[] = {
    {"wmview", "doc.wm",
     [](const std::string& in, const std::string& out) { return "\"$WMVIEW\" -o " + out + " " + in; }},
    {"wmwrite", "doc.wmt",
     [](const std::string& in, const std::string& out) { return "\"$WMWRITE\" " + in + " -o " + out; }},
};

// A character device to write onto. As root, a tool that renamed a file
// over its output would replace the system's own /dev/null or /dev/full, so
// root gets a node of the same device in the scratch folder; "" when none
// can be made there (a folder on a nodev mount).
fs::path characterDevice(const ScratchDir& dir, const char* name, unsigned minor) {
  const fs::path system = fs::path("/dev") / name;
  if (geteuid() != 0) return system;
  const fs::path node = dir / name;
  if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0) return {};
  const int fd = open(node.c_str(), O_WRONLY);
  if (fd < 0) return {};
  close(fd);
  return node;
}

class OutputSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir / "doc.wm", hostt::everythingDocument());
    writeFile(dir / "doc.wmt", std::string(kMarkup));
  }
  // What the tool writes for its input, to a fresh file.
  std::string expected(const Tool& tool) {
    const RunResult r = runShell(tool.command(tool.input, "fresh.out"), dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string bytes = readFile(dir / "fresh.out");
    fs::remove(dir / "fresh.out");
    return bytes;
  }
  // Names in the folder that a temporary would have.
  static std::vector<std::string> temporariesIn(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      if (name.find("wmtmp") != std::string::npos || name.find("wmview-") != std::string::npos)
        found.push_back(name);
    }
    return found;
  }
  ScratchDir dir;
};

TEST_F(OutputSafety, AnOutputThatIsItsInputIsRefusedBeforeAnythingIsWritten) {
  struct Alias {
    const char* how;
    std::function<std::string(const std::string& input)> make;  // answers the output's name
  } aliases[] = {
      {"the same path", [](const std::string& in) { return in; }},
      {"another path", [](const std::string& in) { return "./sub/../" + in; }},
      {"a hard link",
       [&](const std::string& in) {
         fs::create_hard_link(dir / in, dir / ("hard-" + in));
         return "hard-" + in;
       }},
      {"a symbolic link",
       [&](const std::string& in) {
         fs::create_symlink(in, dir / ("soft-" + in));
         return "soft-" + in;
       }},
  };
  fs::create_directories(dir / "sub");
  for (const Tool& tool : kTools) {
    for (const Alias& alias : aliases) {
      const std::string before = readFile(dir / tool.input);
      const std::string out = alias.make(tool.input);
      const RunResult r = runShell(tool.command(tool.input, out), dir.path());
      const std::string what = std::string(tool.name) + " onto " + alias.how;
      EXPECT_EQ(r.status, 1) << what;
      ASSERT_EQ(lines(r.err).size(), 1u) << what << ": " << r.err;
      EXPECT_NE(r.err.find(out + ": is the same file as the input " + tool.input), std::string::npos)
          << what << ": " << r.err;
      EXPECT_EQ(readFile(dir / tool.input), before) << what;
      EXPECT_EQ(temporariesIn(dir.path()), std::vector<std::string>{}) << what;
    }
  }
}

TEST_F(OutputSafety, ConvertNeverWritesOntoOneOfItsInputs) {
  // A WordMARC document named .txt: its text output would have its name.
  fs::create_directories(dir / "same");
  writeFile(dir / "same" / "notes.txt", hostt::everythingDocument());
  writeFile(dir / "same" / "other.wm", hostt::everythingDocument());
  const std::string before = readFile(dir / "same" / "notes.txt");
  const RunResult r =
      runShell("\"$WMVIEW\" convert -d same same/notes.txt same/other.wm; echo status $?", dir.path());
  EXPECT_NE(r.err.find("same/notes.txt: is the same file as the input same/notes.txt"), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("status 1"), std::string::npos) << r.out;
  EXPECT_EQ(readFile(dir / "same" / "notes.txt"), before);
  EXPECT_TRUE(fs::exists(dir / "same" / "other.txt")) << "the other documents are converted";
  EXPECT_EQ(temporariesIn(dir / "same"), std::vector<std::string>{});
}

TEST_F(OutputSafety, AFifoOrACharacterDeviceIsWrittenInPlace) {
  for (const Tool& tool : kTools) {
    const std::string want = expected(tool);
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    const RunResult r =
        runShell("cat pipe > got & " + tool.command(tool.input, "pipe") + " && wait", dir.path());
    EXPECT_EQ(r.status, 0) << tool.name << ": " << r.err;
    EXPECT_EQ(readFile(dir / "got"), want) << tool.name << ": the reader gets the output";
    struct stat st;
    ASSERT_EQ(lstat((dir / "pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << tool.name << ": the FIFO is not renamed over";
    fs::remove(dir / "pipe");

    const fs::path null = characterDevice(dir, "null", 3);
    if (null.empty()) continue;
    const RunResult r2 = runShell(tool.command(tool.input, null.string()), dir.path());
    EXPECT_EQ(r2.status, 0) << tool.name << ": " << r2.err;
    ASSERT_EQ(stat(null.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << tool.name << ": " << null << " is still the device";
    if (null.parent_path() == dir.path()) fs::remove(null);
    EXPECT_EQ(temporariesIn(dir.path()), std::vector<std::string>{}) << tool.name;
  }
}

// Every link on the way stays as it was, and the file they lead to, as
// the system follows them, is the one replaced.
TEST_F(OutputSafety, ASymbolicLinkStaysALinkAndItsTargetIsReplaced) {
  fs::create_directories(dir / "elsewhere");
  fs::create_directories(dir / "sub");
  fs::create_directory_symlink("elsewhere", dir / "folder-link");
  struct Case {
    const char* shape;
    std::vector<std::pair<std::string, std::string>> links;  // (link, its target), the output first
  };
  const std::string absolute = (dir / "elsewhere" / "target").string();
  const std::vector<Case> cases = {
      {"into another folder", {{"link", "elsewhere/target"}}},
      {"a link to a link", {{"link", "second"}, {"second", "elsewhere/target"}}},
      {"absolute", {{"link", absolute}}},
      {"through a linked folder", {{"link", "folder-link/target"}}},
      {"from a folder below, up and across", {{"sub/link", "../elsewhere/target"}}},
  };
  for (const Case& c : cases) {
    for (const Tool& tool : kTools) {
      SCOPED_TRACE(std::string(tool.name) + ", " + c.shape);
      writeFile(dir / "elsewhere" / "target", std::string("old"));
      for (const auto& [link, target] : c.links) fs::create_symlink(target, dir / link);
      const RunResult r = runShell(tool.command(tool.input, c.links[0].first), dir.path());
      EXPECT_EQ(r.status, 0) << r.err;
      for (const auto& [link, target] : c.links) {
        EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
        EXPECT_EQ(fs::read_symlink(dir / link), target) << link;
        fs::remove(dir / link);
      }
      EXPECT_EQ(readFile(dir / "elsewhere" / "target"), expected(tool));
      EXPECT_EQ(temporariesIn(dir / "elsewhere"), std::vector<std::string>{});
    }
  }
}

TEST_F(OutputSafety, AReplacedFileKeepsItsModeAndANewOneGetsTheUsualMode) {
  for (const Tool& tool : kTools) {
    for (const mode_t mode : {mode_t{0600}, mode_t{0751}, mode_t{0444}}) {
      writeFile(dir / "out", std::string("old"));
      ASSERT_EQ(chmod((dir / "out").c_str(), mode), 0);
      const RunResult r = runShell(tool.command(tool.input, "out"), dir.path());
      EXPECT_EQ(r.status, 0) << tool.name << ": " << r.err;
      struct stat st;
      ASSERT_EQ(stat((dir / "out").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode) << tool.name;
      EXPECT_NE(readFile(dir / "out"), "old") << tool.name;
      fs::remove(dir / "out");
    }
    const RunResult r = runShell("umask 027 && " + tool.command(tool.input, "new"), dir.path());
    EXPECT_EQ(r.status, 0) << tool.name << ": " << r.err;
    struct stat st;
    ASSERT_EQ(stat((dir / "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << tool.name;
    fs::remove(dir / "new");
  }
}

TEST_F(OutputSafety, DashIsStandardOutput) {
  const RunResult r = runShell("\"$WMVIEW\" -o - doc.wm", dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected(kTools[0]));
  EXPECT_FALSE(fs::exists(dir / "-"));

  // Standard output appended to the input would be read back as it grows.
  const std::string before = readFile(dir / "doc.wm");
  for (const std::string command : {"\"$WMVIEW\" -o - doc.wm >> doc.wm", "\"$WMVIEW\" doc.wm >> doc.wm"}) {
    const RunResult onto = runShell(command, dir.path());
    EXPECT_EQ(onto.status, 1) << command;
    EXPECT_EQ(
        onto.err,
        "wmview: standard output: is the same file as the input doc.wm (refused: it would be overwritten)\n")
        << command;
    EXPECT_EQ(readFile(dir / "doc.wm"), before) << command;
  }
}

TEST_F(OutputSafety, OutputsThatCannotBeWrittenAreOneLineWithTheReason) {
  fs::create_directories(dir / "folder");
  fs::create_symlink("nowhere/missing", dir / "dangling");
  struct Case {
    std::string output;
    std::string reason;
  };
  std::vector<Case> cases = {
      {"folder", "folder: is a folder"},
      {"dangling", "dangling: a symbolic link to a missing file"},
      {"no/such/folder.out", "no/such/folder.out: cannot write (No such file or directory)"},
  };
  if (const fs::path full = characterDevice(dir, "full", 7); !full.empty())
    cases.push_back({full.string(), full.string() + ": cannot write (No space left on device)"});
  for (const Tool& tool : kTools) {
    for (const Case& c : cases) {
      const RunResult r = runShell(tool.command(tool.input, c.output), dir.path());
      EXPECT_EQ(r.status, 1) << tool.name << " -o " << c.output;
      ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << tool.name << ": " << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "nowhere")) << "nothing is written through a dangling link";
    EXPECT_EQ(temporariesIn(dir.path()), std::vector<std::string>{}) << tool.name;
    EXPECT_TRUE(fs::is_empty(dir / "folder")) << tool.name;
  }
}

TEST_F(OutputSafety, AnyNameTheSystemAcceptsWorks) {
  for (const size_t length : {size_t{245}, size_t{255}}) {
    const std::string name(length, 'n');
    for (const Tool& tool : kTools) {
      const RunResult r = runShell(tool.command(tool.input, name), dir.path());
      EXPECT_EQ(r.status, 0) << tool.name << " " << length << ": " << r.err;
      EXPECT_EQ(readFile(dir / name), expected(tool)) << tool.name << " " << length;
      fs::remove(dir / name);
    }
  }
  // convert makes the name from the input's: a 251-character stem and ".txt".
  const std::string stem(251, 's');
  fs::copy_file(dir / "doc.wm", dir / (stem + ".wm"));
  const RunResult r = runShell("\"$WMVIEW\" convert -d out " + stem + ".wm", dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / "out" / (stem + ".txt")));
}

// A child process of the real wmview, whose stdin can be held open.
struct Child {
  pid_t pid = -1;
  int stdinWriter = -1;  // when started with a pipe for stdin

  static Child start(const std::vector<std::string>& args, const fs::path& dir, bool pipeStdin) {
    Child c;
    int fds[2] = {-1, -1};
    if (pipeStdin && pipe(fds) != 0) return c;
    c.pid = fork();
    if (c.pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      setenv("TMPDIR", (dir / "tmp").c_str(), 1);
      const int null = open("/dev/null", O_RDWR);
      dup2(pipeStdin ? fds[0] : null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      if (pipeStdin) {
        close(fds[0]);
        close(fds[1]);
      }
      std::vector<std::string> all = {WMVIEW_PATH};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(WMVIEW_PATH, argv.data());
      _exit(127);
    }
    if (pipeStdin) {
      close(fds[0]);
      c.stdinWriter = fds[1];
    }
    return c;
  }
  // 128 + the signal that ended it, or its exit status.
  int wait() {
    if (stdinWriter >= 0) close(stdinWriter);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

// Waits (up to 30 s) until `folder` holds a name containing `part`.
bool appears(const fs::path& folder, const std::string& part) {
  for (int i = 0; i < 30000; ++i) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
      if (e.path().filename().string().find(part) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Waits (up to 30 s) until process `pid` is writing a file in `folder`: it
// holds one open there, named or not, that has bytes in it.
bool writingInto(pid_t pid, const fs::path& folder) {
  const std::string prefix = fs::canonical(folder).string() + "/";
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (int i = 0; i < 30000; ++i) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fds, ec)) {
      const fs::path target = fs::read_symlink(e.path(), ec);
      struct stat st {};
      if (!ec && target.string().starts_with(prefix) && stat(e.path().c_str(), &st) == 0 && st.st_size > 0)
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Whether `folder` can hold a file with no name (O_TMPFILE).
bool makesUnnamedFiles(const fs::path& folder) {
  const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// A document big enough that its conversion is caught while it runs; its
// paragraphs are copied as bytes, so it is quick to build even under
// valgrind.
wmwriter::Bytes largeDocument() {
  wmwriter::DocBuilder head;
  head.format(wmwriter::Format().margins({4, 60}).tabs({20, 30}));
  wmwriter::Bytes doc = head.build();
  wmwriter::DocBuilder paragraph;
  const std::string line = "A paragraph of some length, with words enough to wrap in the text output. ";
  paragraph.text(line).text(line).tab().text(line).paragraphEnd();
  const wmwriter::Bytes record = paragraph.build();
  while (doc.size() < (size_t{48} << 20)) doc.insert(doc.end(), record.begin(), record.end());
  return doc;
}

TEST_F(OutputSafety, AFatalSignalLeavesNoTemporary) {
  fs::create_directories(dir / "tmp");
  writeFile(dir / "large.wm", largeDocument());
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    // While a converted document is written, new or replacing an old one
    // (through a named temporary beside it): the signal stops the run at
    // once, with nothing of the document in hand left.
    for (const bool replacing : {false, true}) {
      fs::create_directories(dir / "out");
      if (replacing) writeFile(dir / "out" / "large.json", std::string("old"));
      Child converting = Child::start({"convert", "-f", "json", "-d", "out", "large.wm"}, dir.path(), false);
      ASSERT_TRUE(writingInto(converting.pid, dir / "out")) << "the conversion was not caught in time";
      kill(converting.pid, sig);
      EXPECT_EQ(converting.wait(), 128 + sig);
      if (replacing) {
        EXPECT_EQ(readFile(dir / "out" / "large.json"), "old");
        fs::remove(dir / "out" / "large.json");
      }
      EXPECT_TRUE(fs::is_empty(dir / "out"));
      fs::remove_all(dir / "out");
    }

    // While standard input is copied: the copy in $TMPDIR.
    Child copying = Child::start({"-o", "copy.txt", "-"}, dir.path(), true);
    ASSERT_TRUE(appears(dir / "tmp", "wmview-input"));
    kill(copying.pid, sig);
    EXPECT_EQ(copying.wait(), 128 + sig);
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    EXPECT_EQ(temporariesIn(dir.path()), std::vector<std::string>{});
  }
}

// Ctrl-C in a long conversion: the outputs written stand, each with its
// report line, every other file has a line saying it was not done, and no
// line is torn.
TEST_F(OutputSafety, AStopLeavesAWholeReport) {
  fs::create_directories(dir / "in");
  fs::create_directories(dir / "tmp");
  const wmwriter::Bytes doc = hostt::everythingDocument();
  wmwriter::Bytes big;
  while (big.size() < (size_t{1} << 19)) {
    // Whole documents end to end read as one longer one.
    big.insert(big.end(), doc.begin(), doc.end());
  }
  constexpr int kFiles = 100;
  for (int i = 0; i < kFiles; ++i) writeFile(dir / "in" / ("doc" + std::to_string(1000 + i) + ".wm"), big);
  Child converting =
      Child::start({"convert", "-f", "html", "-j", "1", "-r", "-d", "out", "--report", "report.jsonl", "in"},
                   dir.path(), false);
  // Stopped once some files are done and many are not.
  bool some = false;
  for (int i = 0; i < 30000 && !some; ++i) {
    some = lines(readFile(dir / "report.jsonl")).size() >= 2;
    if (!some) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(some) << "no file was done in 30 s";
  kill(converting.pid, SIGINT);
  EXPECT_EQ(converting.wait(), 128 + SIGINT);

  const std::string report = readFile(dir / "report.jsonl");
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report.back(), '\n') << "the last line is whole";
  const std::vector<std::string> rows = lines(report);
  EXPECT_EQ(rows.size(), static_cast<size_t>(kFiles));
  size_t converted = 0, notDone = 0;
  for (const std::string& row : rows) {
    const nlohmann::json j = nlohmann::json::parse(row);
    const fs::path output = dir / "out" / (fs::path(j["input"].get<std::string>()).stem().string() + ".html");
    if (j["status"] == "converted") {
      ++converted;
      EXPECT_TRUE(fs::exists(output)) << row;
    } else {
      ++notDone;
      EXPECT_EQ(j["status"], "interrupted") << row;
      EXPECT_EQ(j["reason"], "not done: the run was interrupted") << row;
      EXPECT_FALSE(fs::exists(output)) << row;
    }
  }
  EXPECT_GT(converted, 0u);
  EXPECT_GT(notDone, 0u) << "the run ended before the stop";
  EXPECT_EQ(temporariesIn(dir / "out"), std::vector<std::string>{});
}

// Nothing can catch SIGKILL: the output is written to a file with no name,
// which only gets one (and at once the target's) when it is complete.
TEST_F(OutputSafety, AKilledRunLeavesNothingBesideItsOutput) {
  fs::create_directories(dir / "out");
  if (!makesUnnamedFiles(dir / "out")) {
    GTEST_SKIP() << "this file system makes no unnamed files";
  }
  writeFile(dir / "large.wm", largeDocument());
  for (const bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "replacing a file" : "a new file");
    if (replacing) writeFile(dir / "out" / "doc.json", std::string("the old contents"));
    Child writing = Child::start({"-f", "json", "-o", "out/doc.json", "large.wm"}, dir.path(), false);
    ASSERT_TRUE(writingInto(writing.pid, dir / "out")) << "the output was not caught while written";
    kill(writing.pid, SIGKILL);
    EXPECT_EQ(writing.wait(), 128 + SIGKILL);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "out")) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, replacing ? std::vector<std::string>{"doc.json"} : std::vector<std::string>{});
    if (replacing) {
      EXPECT_EQ(readFile(dir / "out" / "doc.json"), "the old contents");
    }
  }
}

}  // namespace
