// The minimal C host in README.md compiles as it stands and reads a
// document, restart point included.
#include <gtest/gtest.h>

#include "tests/host/host_fixtures.h"

using hostt::readFile;
using hostt::ScratchDir;
using hostt::writeFile;
namespace fs = std::filesystem;

namespace {

std::string readmeHost() {
  const std::string readme = readFile(fs::path(WMF_SOURCE_DIR) / "README.md");
  const size_t intro = readme.find("A minimal host");
  if (intro == std::string::npos) return {};
  const size_t open = readme.find("```c\n", intro);
  const size_t close = readme.find("\n```", open + 5);
  if (open == std::string::npos || close == std::string::npos) return {};
  return readme.substr(open + 5, close - open - 5 + 1);
}

TEST(ReadmeHost, CompilesAndReadsWithARestartPoint) {
  // A sanitized library needs its run-time in the program that loads it.
  if (WMHOST_SANITIZED) GTEST_SKIP() << "the library is built with sanitizers";
  const std::string source = readmeHost();
  ASSERT_FALSE(source.empty()) << "README.md has no minimal host";
  ScratchDir dir;
  writeFile(dir / "host.c", source);
  const fs::path lib = WMF_LIBRARY_PATH;
  const std::string build = "cc -std=c99 -Wall -Wextra -Werror -I" + std::string(WMF_SOURCE_DIR) +
                            "/include " + (dir / "host.c").string() + " " + lib.string() + " -Wl,-rpath," +
                            lib.parent_path().string() + " -o " + (dir / "host").string() + " 2> " +
                            (dir / "cc.err").string();
  ASSERT_EQ(std::system(build.c_str()), 0) << readFile(dir / "cc.err");

  wmt::DocBuilder doc;
  doc.format(wmt::Format())
      .text("one")
      .paragraphEnd()
      .text("two")
      .paragraphEnd()
      .text("three")
      .paragraphEnd();
  writeFile(dir / "doc.wm", doc.build());
  const std::string run =
      (dir / "host").string() + " " + (dir / "doc.wm").string() + " > " + (dir / "out").string();
  ASSERT_EQ(std::system(run.c_str()), 0);
  // The whole document, then the paragraph after the restart point again.
  EXPECT_EQ(readFile(dir / "out"), "one\ntwo\nthree\ntwo\n");
}

}  // namespace
