// docs/writing-a-host.md works as written: its C host compiles with
// warnings as errors and reads a document (line ends, tabs and required
// spaces included, and a restart point), and its shell commands build and
// run that host in the source folder, from the build tree and after
// `cmake --install`, printing what the page says they print.
#include <gtest/gtest.h>

#include "tests/host/host_fixtures.h"

using hostt::readFile;
using hostt::ScratchDir;
using hostt::writeFile;
namespace fs = std::filesystem;

namespace {

const fs::path kPage = fs::path(WMF_SOURCE_DIR) / "docs" / "writing-a-host.md";

// The block of `kind` ("c", "sh", "text") that follows `after` in the page;
// "" when there is none.
std::string readmeBlock(const std::string& after, const std::string& kind) {
  const std::string readme = readFile(kPage);
  const size_t section = readme.find("# Writing a host\n");
  if (section == std::string::npos) return {};
  const size_t intro = readme.find(after, section);
  if (intro == std::string::npos) return {};
  const std::string fence = "```" + kind + "\n";
  const size_t open = readme.find(fence, intro);
  const size_t close = readme.find("\n```", open + fence.size());
  if (open == std::string::npos || close == std::string::npos) return {};
  return readme.substr(open + fence.size(), close - open - fence.size() + 1);
}

std::string readmeHost() { return readmeBlock("A minimal host", "c"); }

// The name the page saves its host under ("Save it as `NAME`").
std::string hostFileName() {
  const std::string page = readFile(kPage);
  const std::string intro = "Save it as `";
  const size_t at = page.find(intro);
  if (at == std::string::npos) return {};
  const size_t end = page.find('`', at + intro.size());
  return page.substr(at + intro.size(), end - at - intro.size());
}

struct Shell {
  int status;
  std::string out;
};

// Runs `commands` with bash in `cwd`, stopping at the first that fails.
Shell runShell(const std::string& commands, const fs::path& cwd) {
  wmt::expectNoChildUnderMemcheck("the README's commands");
  writeFile(cwd / "commands.sh", "set -euo pipefail\n" + commands);
  const std::string cmd = "cd " + cwd.string() + " && timeout 100 bash commands.sh > out.txt 2> err.txt";
  const int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(cwd / "out.txt") + readFile(cwd / "err.txt")};
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// The source folder as the page's commands see it: the header and samples,
// a folder for each of the source tree's others (so that a program named
// like one fails as it does there), the host saved there, the build in
// out/demo.
void sourceFolderFor(const ScratchDir& dir) {
  for (const fs::directory_entry& e : fs::directory_iterator(WMF_SOURCE_DIR)) {
    const std::string name = e.path().filename().string();
    if (name == "include" || name == "samples")
      fs::create_directory_symlink(e.path(), dir / name);
    else if (e.is_directory() && name != "out")
      fs::create_directory(dir / name);
  }
  const std::string name = hostFileName();
  ASSERT_FALSE(name.empty() || fs::exists(dir / name)) << "the page saves its host as '" << name << "'";
  writeFile(dir / name, readmeHost());
  fs::create_directories(dir / "out");
  fs::create_directory_symlink(fs::path(WMF_LIBRARY_PATH).parent_path(), dir / "out" / "demo");
}

TEST(ReadmeHost, ReadsEveryParagraphAndAgainFromARestartPoint) {
  // A sanitized library needs its run-time in the program that loads it.
  if (WMHOST_SANITIZED) GTEST_SKIP() << "the library is built with sanitizers";
  const std::string source = readmeHost();
  ASSERT_FALSE(source.empty()) << kPage << " has no minimal host";
  ScratchDir dir;
  writeFile(dir / "host.c", source);
  const fs::path lib = WMF_LIBRARY_PATH;
  const std::string build = "cc -std=c99 -Wall -Wextra -Wpedantic -Werror -I" + std::string(WMF_SOURCE_DIR) +
                            "/include " + (dir / "host.c").string() + " " + lib.string() + " -Wl,-rpath," +
                            lib.parent_path().string() + " -o " + (dir / "host").string() + " 2> " +
                            (dir / "cc.err").string();
  ASSERT_EQ(std::system(build.c_str()), 0) << readFile(dir / "cc.err");

  wmwriter::DocBuilder doc;
  doc.format(wmwriter::Format().tabs({10}))
      .text("one")
      .lineEnd()
      .text("line")
      .paragraphEnd()
      .text("two")
      .tab()
      .text("a")
      .byte(7)
      .text("b")
      .paragraphEnd()
      .text("three")
      .paragraphEnd();
  writeFile(dir / "doc.wm", doc.build());
  const std::string run =
      (dir / "host").string() + " " + (dir / "doc.wm").string() + " > " + (dir / "out").string();
  wmt::expectNoChildUnderMemcheck("the README's host");
  ASSERT_EQ(std::system(run.c_str()), 0);
  // The whole document, then the paragraph after the restart point again;
  // a line end is a new line, never two lines run together.
  EXPECT_EQ(readFile(dir / "out"), "one\nline\ntwo\ta b\nthree\ntwo\ta b\n");
}

TEST(ReadmeHost, CommandsWorkFromTheBuildTreeAsWritten) {
  if (WMHOST_SANITIZED) GTEST_SKIP() << "the library is built with sanitizers";
  const std::string commands = readmeBlock("Save it as `", "sh");
  const std::string claimed = readmeBlock("It prints every paragraph", "text");
  ASSERT_FALSE(commands.empty() || claimed.empty()) << kPage << " lost its build-tree commands";
  ScratchDir dir;
  sourceFolderFor(dir);
  const Shell r = runShell(commands, dir.path());
  ASSERT_EQ(r.status, 0) << commands << r.out;
  EXPECT_EQ(r.out.rfind(claimed, 0), 0u) << "the page shows the start of what it prints:\n" << r.out;
  EXPECT_NE(r.out.find("\nWorks Manager\n14 Quay Street\n"), std::string::npos)
      << "the last paragraph, then the second again:\n"
      << r.out;
}

TEST(ReadmeHost, CommandsWorkAfterInstallAsWritten) {
  if (WMHOST_SANITIZED) GTEST_SKIP() << "the library is built with sanitizers";
  std::string commands = readmeBlock("After\n[`cmake --install`]", "sh");
  ASSERT_NE(commands.find("/opt/wmfilter"), std::string::npos) << kPage << " lost its install commands";
  ScratchDir dir;
  sourceFolderFor(dir);
  const fs::path prefix = dir / "opt" / "wmfilter";
  const std::string install = "cmake --install " + fs::path(WMF_LIBRARY_PATH).parent_path().string() +
                              " --prefix " + prefix.string() + " > " + (dir / "install.log").string();
  ASSERT_EQ(std::system(install.c_str()), 0) << readFile(dir / "install.log");
  // The README's prefix is this test's.
  replaceAll(commands, "/opt/wmfilter", prefix.string());
  const Shell r = runShell(commands, dir.path());
  ASSERT_EQ(r.status, 0) << commands << r.out;
  EXPECT_EQ(r.out.rfind(readmeBlock("It prints every paragraph", "text"), 0), 0u) << r.out;
  // It runs on the installed library, not the build tree's.
  const fs::path program = dir / fs::path(hostFileName()).stem();
  const std::string ldd = "ldd " + program.string() + " > " + (dir / "ldd.txt").string();
  ASSERT_EQ(std::system(ldd.c_str()), 0);
  EXPECT_NE(readFile(dir / "ldd.txt").find(prefix.string()), std::string::npos) << readFile(dir / "ldd.txt");
}

}  // namespace
