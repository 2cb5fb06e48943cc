// The host's file objects over real files: reads, seeks and tells as the
// filter uses them, and kind-9 opens that never leave the parent's directory.
#include "host/sources/host_file.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/host/host_fixtures.h"

using namespace wmhost;
using hostt::ScratchDir;

namespace {

struct Closer {
  void operator()(HostFile* f) const { f->block()->close(f->block()); }
};
using FilePtr = std::unique_ptr<HostFile, Closer>;

FilePtr openPath(const std::string& path) {
  int err = 0;
  return FilePtr(HostFile::open(path, err));
}

// Calls the object's own open operation with kind 9, as VwBlockOpen does.
int32_t openByName(HostFile& parent, const std::string& name, VwBlockFile** out) {
  VwBlockNameSpec target{};
  target.parent = parent.block();
  name.copy(target.name, sizeof target.name - 1);
  return parent.block()->open(out, VW_OPEN_NAME, &target, 1);
}

class HostFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir / "docs");
    hostt::writeFile(dir / "docs" / "main.wm", std::string("0123456789"));
    hostt::writeFile(dir / "docs" / "sibling.wm", std::string("sibling"));
    hostt::writeFile(dir / "outside.wm", std::string("outside"));
    std::filesystem::create_directory(dir / "docs" / "a");
    hostt::writeFile(dir / "docs" / "a" / "b", std::string("nested"));
  }
  ScratchDir dir;
};

TEST_F(HostFileTest, ReadSeekTellAsTheFilterUsesThem) {
  FilePtr f = openPath((dir / "docs" / "main.wm").string());
  ASSERT_TRUE(f);
  VwBlockFile* b = f->block();
  char buf[16] = {};
  uint32_t got = 99;
  ASSERT_EQ(b->read(b, buf, 4, &got), 0);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::string(buf, 4), "0123");
  uint32_t pos = 0;
  ASSERT_EQ(b->tell(b, &pos), 0);
  EXPECT_EQ(pos, 4u);
  ASSERT_EQ(b->seek(b, 0, 8), 0);
  ASSERT_EQ(b->read(b, buf, 16, &got), 0);
  EXPECT_EQ(std::string(buf, got), "89");
  ASSERT_EQ(b->read(b, buf, 16, &got), 0);
  EXPECT_EQ(got, 0u) << "0 bytes is the end of the data";
  // From the end and from here, the offset is a signed distance.
  ASSERT_EQ(b->seek(b, 2, static_cast<uint32_t>(-3)), 0);
  ASSERT_EQ(b->tell(b, &pos), 0);
  EXPECT_EQ(pos, 7u);
  ASSERT_EQ(b->seek(b, 1, static_cast<uint32_t>(-2)), 0);
  ASSERT_EQ(b->tell(b, &pos), 0);
  EXPECT_EQ(pos, 5u);
  EXPECT_NE(b->seek(b, 1, static_cast<uint32_t>(-100)), 0) << "before the start fails";
}

// Reads come from a read-ahead buffer: blocks that straddle its edge, seeks
// back into it and past it, and the short block at the end must all give the
// file's own bytes.
TEST_F(HostFileTest, BlockReadsAcrossTheReadAheadMatchTheFile) {
  std::string data(300000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  hostt::writeFile(dir / "big.wm", data);
  FilePtr f = openPath((dir / "big.wm").string());
  ASSERT_TRUE(f);
  VwBlockFile* b = f->block();
  struct Step {
    uint32_t seekTo;  // UINT32_MAX: read on from here
    uint32_t wanted;
  };
  const Step steps[] = {{UINT32_MAX, 2048}, {65000, 2048},  {UINT32_MAX, 2048}, {1000, 2048},
                        {131071, 70000},    {299000, 2048}, {UINT32_MAX, 2048}, {0, 1}};
  std::vector<char> buf(70000);
  uint32_t pos = 0;
  for (const Step& s : steps) {
    if (s.seekTo != UINT32_MAX) {
      ASSERT_EQ(b->seek(b, 0, s.seekTo), 0);
      pos = s.seekTo;
    }
    uint32_t got = 0;
    ASSERT_EQ(b->read(b, buf.data(), s.wanted, &got), 0);
    const size_t expected = std::min<size_t>(s.wanted, data.size() - std::min<size_t>(pos, data.size()));
    ASSERT_EQ(got, expected) << "read of " << s.wanted << " at " << pos;
    EXPECT_EQ(std::string(buf.data(), got), data.substr(pos, got)) << "read at " << pos;
    pos += got;
    uint32_t told = 0;
    ASSERT_EQ(b->tell(b, &told), 0);
    EXPECT_EQ(told, pos);
  }
}

TEST_F(HostFileTest, OpenFailuresSayWhy) {
  int err = 0;
  EXPECT_EQ(HostFile::open((dir / "missing").string(), err), nullptr);
  EXPECT_EQ(err, ENOENT);
  EXPECT_EQ(HostFile::open(dir.path().string(), err), nullptr);
  EXPECT_EQ(err, EISDIR);
  EXPECT_EQ(HostFile::open("", err), nullptr);
}

TEST_F(HostFileTest, KindNineResolvesInTheParentsDirectory) {
  FilePtr parent = openPath((dir / "docs" / "main.wm").string());
  ASSERT_TRUE(parent);
  VwBlockFile* opened = nullptr;
  ASSERT_EQ(openByName(*parent, "sibling.wm", &opened), 0);
  HostFile* sibling = HostFile::from(opened);
  ASSERT_NE(sibling, nullptr);
  EXPECT_EQ(sibling->path(), (dir / "docs" / "sibling.wm").string());
  opened->close(opened);
}

// A name a document gives may be a FIFO or a device beside it: the open must
// refuse it at once rather than wait for a writer.
TEST_F(HostFileTest, OnlyRegularFilesOpenAndNoneBlocks) {
  FilePtr parent = openPath((dir / "docs" / "main.wm").string());
  ASSERT_TRUE(parent);
  const std::filesystem::path fifo = dir / "docs" / "pipe.wm";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  VwBlockFile* opened = nullptr;
  EXPECT_NE(openByName(*parent, "pipe.wm", &opened), 0);
  EXPECT_EQ(opened, nullptr);
  int err = 0;
  EXPECT_EQ(HostFile::open(fifo.string(), err), nullptr);
  EXPECT_EQ(err, EINVAL);
  EXPECT_EQ(HostFile::open("/dev/null", err), nullptr);
  EXPECT_EQ(err, EINVAL);
}

TEST_F(HostFileTest, KindNineRefusesNamesThatCouldLeaveTheDirectory) {
  FilePtr parent = openPath((dir / "docs" / "main.wm").string());
  ASSERT_TRUE(parent);
  // "a/b" and "../outside.wm" exist from the parent's directory, so only the
  // name check can refuse them.
  for (const std::string name : {"", ".", "..", "a/b", "../outside.wm", "a\\b", "c:b", "/etc/passwd", "a/"}) {
    VwBlockFile* opened = nullptr;
    EXPECT_NE(openByName(*parent, name, &opened), 0) << '"' << name << '"';
    EXPECT_EQ(opened, nullptr) << '"' << name << '"';
  }
}

// A link beside the document could lead anywhere: kind 9 refuses every
// link, even to a sibling, while a path (kind 1) follows links as usual.
TEST_F(HostFileTest, KindNineRefusesSymbolicLinks) {
  FilePtr parent = openPath((dir / "docs" / "main.wm").string());
  ASSERT_TRUE(parent);
  std::filesystem::create_symlink("../outside.wm", dir / "docs" / "link.wm");
  std::filesystem::create_symlink("sibling.wm", dir / "docs" / "near.wm");
  std::filesystem::create_symlink("a", dir / "docs" / "folder.wm");
  for (const std::string name : {"link.wm", "near.wm", "folder.wm"}) {
    VwBlockFile* opened = nullptr;
    EXPECT_NE(openByName(*parent, name, &opened), 0) << name;
    EXPECT_EQ(opened, nullptr) << name;
  }
  EXPECT_TRUE(openPath((dir / "docs" / "link.wm").string()));
}

TEST_F(HostFileTest, KindNineNameThatFillsTheFieldIsReadWithoutOverrun) {
  FilePtr parent = openPath((dir / "docs" / "main.wm").string());
  VwBlockNameSpec target{};
  target.parent = parent->block();
  std::memset(target.name, 'x', sizeof target.name);  // no terminating NUL
  VwBlockFile* opened = nullptr;
  EXPECT_NE(parent->block()->open(&opened, VW_OPEN_NAME, &target, 1), 0);
}

// The filter's VwBlockOpen retries a path by its base name under kind 9; the
// host resolves that name beside the parent, and refuses "" and "..".
TEST_F(HostFileTest, FiltersBaseNameRetryStaysBesideTheParent) {
  void* lib = dlopen(WMF_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto blockOpen =
      reinterpret_cast<VwBlockFile* (*)(VwBlockFile*, const char*, uint16_t)>(dlsym(lib, "VwBlockOpen"));
  ASSERT_NE(blockOpen, nullptr);
  FilePtr parent = openPath((dir / "docs" / "main.wm").string());
  // Kind 1 fails for these paths (no such directory here), so kind 9 decides.
  VwBlockFile* got = blockOpen(parent->block(), "no-such-dir/sibling.wm", 0);
  ASSERT_NE(got, VW_BAD_BLOCK_FILE);
  EXPECT_EQ(HostFile::from(got)->path(), (dir / "docs" / "sibling.wm").string());
  got->close(got);
  for (const char* path : {"no-such-dir/..", "no-such-dir/", "no-such-dir/a/b/"}) {
    EXPECT_EQ(blockOpen(parent->block(), path, 0), VW_BAD_BLOCK_FILE) << path;
  }
  dlclose(lib);
}

TEST(SafeBaseName, Table) {
  struct Case {
    std::string name;
    bool safe;
  } cases[] = {{"doc.wm", true},   {"..doc", true},
               {"a.b.c", true},    {"", false},
               {".", false},       {"..", false},
               {"a/b", false},     {"a\\b", false},
               {"D:notes", false}, {std::string("a\0b", 3), false}};
  for (const Case& c : cases) EXPECT_EQ(HostFile::isSafeBaseName(c.name), c.safe) << c.name;
}

}  // namespace
