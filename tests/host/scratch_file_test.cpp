// A scratch file (the server's spool): it reads back what was written and
// never has a name in its folder, not even while it is open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "host/tool_io/temporary_file.h"
#include "tests/host/host_fixtures.h"

namespace {

TEST(ScratchFile, ReadsBackWhatWasWrittenAndLeavesNoName) {
  hostt::ScratchDir dir;
  {
    wmhost::TemporaryFile scratch;
    ASSERT_EQ(scratch.createScratch(dir.path().string()), "");
    EXPECT_FALSE(scratch.named());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    ASSERT_EQ(write(scratch.fd(), "spooled", 7), 7);
    char back[8] = {};
    ASSERT_EQ(pread(scratch.fd(), back, 7, 0), 7);
    EXPECT_STREQ(back, "spooled");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  wmhost::TemporaryFile missing;
  EXPECT_NE(missing.createScratch((dir.path() / "no-such-folder").string()), "");
}

}  // namespace
