// The wrappers over the host's file operations (argument order, widths,
// results) and opening a further file by path, then by base name.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "testkit/memory_file.h"

namespace {

using Log = std::vector<std::string>;
using wmt::MemoryFile;

// The host gets this record through an untyped const void* and casts it back, so its layout is
// part of the interface: the parent pointer comes first and the 256-byte name follows with no gap.
static_assert(offsetof(VwBlockNameSpec, parent) == 0);
static_assert(offsetof(VwBlockNameSpec, name) == sizeof(void*));
static_assert(sizeof(VwBlockNameSpec::name) == 256);
// Offsets are written as multiples of the pointer size, so the check holds for 32-bit and 64-bit
// builds alike; with 8-byte pointers, open sits at byte 48. Slots 2 and 5 are not checked here.
static_assert(offsetof(VwBlockFile, close) == 0 * sizeof(void*));
static_assert(offsetof(VwBlockFile, read) == 1 * sizeof(void*));
static_assert(offsetof(VwBlockFile, seek) == 3 * sizeof(void*));
static_assert(offsetof(VwBlockFile, tell) == 4 * sizeof(void*));
static_assert(offsetof(VwBlockFile, open) == 6 * sizeof(void*));

// A host file that writes down exactly what each operation was given and
// answers what the test says.
struct StubFile {
  // Must stay the first member: the filter hands back only a VwBlockFile*, and stub() casts that
  // address to the whole StubFile.
  VwBlockFile base;
  // What came in.
  VwBlockFile* file = nullptr;
  void* dest = nullptr;
  uint32_t wanted = 0, whence = 0, offset = 0;
  int calls = 0;
  // What goes out.
  int32_t status = 0;
  // When false, the caller's variable is left untouched, which lets a test see what the wrapper
  // itself put there.
  bool storesValue = true;
  uint32_t value = 0;  // count read, or position

  // Defined after the stub functions, since it needs their addresses for the table.
  StubFile();
};

// Valid only for a pointer to the base member of a StubFile.
StubFile* stub(VwBlockFile* f) { return reinterpret_cast<StubFile*>(f); }

int32_t stubClose(VwBlockFile* f) {
  stub(f)->file = f;
  ++stub(f)->calls;
  return stub(f)->status;
}
// Records dest but never writes through it, so a test may ask for 65535 bytes while passing a
// buffer of four.
int32_t stubRead(VwBlockFile* f, void* dest, uint32_t wanted, uint32_t* got) {
  StubFile& s = *stub(f);
  s.file = f;
  s.dest = dest;
  s.wanted = wanted;
  ++s.calls;
  // Independent of the status, so a failing read can still deliver a count.
  if (s.storesValue) *got = s.value;
  return s.status;
}
int32_t stubSeek(VwBlockFile* f, uint32_t whence, uint32_t offset) {
  StubFile& s = *stub(f);
  s.file = f;
  s.whence = whence;
  s.offset = offset;
  ++s.calls;
  return s.status;
}
int32_t stubTell(VwBlockFile* f, uint32_t* pos) {
  StubFile& s = *stub(f);
  s.file = f;
  ++s.calls;
  if (s.storesValue) *pos = s.value;
  return s.status;
}

// The open slot starts null like the two others that have no stub; a test that opens through a
// StubFile has to fill it in first.
StubFile::StubFile() : base{stubClose, stubRead, nullptr, stubSeek, stubTell, nullptr, nullptr} {}

// ---------------------------------------------------------------- read

struct ReadCase {
  const char* name;
  uint16_t wanted;
  int32_t hostStatus;
  bool hostStoresCount;
  uint32_t hostCount;
  int32_t result;
  // The host counts in 32 bits and the caller receives 16, so this can differ from hostCount even
  // on success.
  uint16_t countBack;
};

TEST(BlockRead, PassesTheRequestAndWritesTheCountBack) {
  // Counts 32768 and 65535 would be negative as signed 16-bit values; expecting result 0 for them
  // shows that failure is judged by the host's status and not by the sign of the count.
  const ReadCase cases[] = {
      {"plain", 100, 0, true, 100, 0, 100},
      {"short", 100, 0, true, 40, 0, 40},
      {"end of data", 100, 0, true, 0, 0, 0},
      {"count 65535 is not negative", 65535, 0, true, 65535, 0, 65535},
      {"count 32768", 32768, 0, true, 32768, 0, 32768},
      {"failure still writes the count", 100, -1, true, 77, -1, 77},
      {"any nonzero status is failure", 100, 5, true, 3, -1, 3},
      {"failure storing no count writes 0", 100, -1, false, 0, -1, 0},
      {"low 16 bits of the host's word", 100, 0, true, 0x12345u, 0, 0x2345u},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    StubFile s;
    s.status = c.hostStatus;
    s.storesValue = c.hostStoresCount;
    s.value = c.hostCount;
    uint8_t buffer[4];
    // A start value that no case expects back: a count of 0 after a failure that stored nothing
    // must have been written by the wrapper.
    uint16_t got = 0xBEEF;
    EXPECT_EQ(VwBlockRead(&s.base, buffer, c.wanted, &got), c.result);
    EXPECT_EQ(got, c.countBack);
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(s.file, &s.base);
    EXPECT_EQ(s.dest, buffer);
    EXPECT_EQ(s.wanted, c.wanted);
  }
}

// Through the in-memory host: a failing read that stores no count.
TEST(BlockRead, MemoryFileFailingWithoutACount) {
  MemoryFile file(std::vector<uint8_t>(10, 1));
  file.failReadAt = 1;
  file.failLeavesCount = true;
  uint8_t buffer[10];
  uint16_t got = 0xBEEF;
  EXPECT_EQ(VwBlockRead(file.block(), buffer, 10, &got), -1);
  EXPECT_EQ(got, 0);
  // The failed read consumed nothing, so the second one still delivers all ten bytes.
  EXPECT_EQ(VwBlockRead(file.block(), buffer, 10, &got), 0);
  EXPECT_EQ(got, 10);
}

// ---------------------------------------------------------------- seek, tell, close

// The test kit's strict host file: what a read leaves beyond its count is
// the marker, and a call the filter never makes is a breach that fails.
TEST(StrictMemoryFile, MarksTheRestOfEveryReadAndRefusesWhatTheFilterNeverAsks) {
  MemoryFile f(std::vector<uint8_t>{1, 2, 3});
  f.strict = true;
  std::vector<uint8_t> buffer(8, 0);
  uint32_t got = 0;
  ASSERT_EQ(f.block()->read(f.block(), buffer.data(), 8, &got), 0);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(buffer, (std::vector<uint8_t>{1, 2, 3, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5}));
  EXPECT_EQ(f.breach, "");

  // A request for 4096 bytes is itself a breach: the read answers -1 and leaves a description in
  // breach.
  std::vector<uint8_t> large(4096);
  EXPECT_EQ(f.block()->read(f.block(), large.data(), 4096, &got), -1);
  EXPECT_NE(f.breach, "");
  std::vector<std::string> breaches;
  // Installed only after the first breach, so the list collects just the two below: a seek with
  // whence 1 and a tell without a place for the position.
  f.onBreach = [&](const std::string& what) { breaches.push_back(what); };
  EXPECT_EQ(f.block()->seek(f.block(), 1, 0), -1);
  EXPECT_EQ(f.block()->tell(f.block(), nullptr), -1);
  EXPECT_EQ(breaches.size(), 2u);
  EXPECT_EQ(f.reads + f.seeks + f.tells, 1u) << "a breach is not counted as a host call";
}

TEST(BlockSeek, PassesWhenceBeforeOffsetAndWidensWhenceWithoutSign) {
  struct Case {
    uint32_t offset;
    uint16_t whence;
    int32_t hostStatus;
    int32_t result;
  };
  // The wrapper takes offset before whence and the host the reverse, so the pair 100 and 2 would
  // expose a swap. Whence 0xFFFF has to arrive as 0x0000FFFF; widening with sign would give
  // 0xFFFFFFFF.
  for (const Case& c :
       {Case{100, 2, 0, 0}, Case{0, 0, 0, 0}, Case{0xFFFFFFF0u, 1, 0, 0}, Case{7, 0xFFFF, 0, 0},
        Case{7, 0x8000, 0, 0}, Case{100, 0, -1, -1}, Case{100, 0, 1, -1}}) {
    StubFile s;
    s.status = c.hostStatus;
    EXPECT_EQ(VwBlockSeek(&s.base, c.offset, c.whence), c.result);
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(s.file, &s.base);
    EXPECT_EQ(s.whence, uint32_t{c.whence}) << c.whence;
    EXPECT_EQ(s.offset, c.offset);
  }
}

TEST(BlockTell, AnswersThePositionOrAllBitsSet) {
  struct Case {
    int32_t hostStatus;
    uint32_t hostPos;
    uint32_t result;
  };
  // The failing cases have the host store 12345 as well, so all bits set can only come from the
  // status. 0xFFFFFFFE is the highest position that can be told from a failure.
  for (const Case& c : {Case{0, 12345, 12345}, Case{0, 0, 0}, Case{0, 0xFFFFFFFEu, 0xFFFFFFFEu},
                        Case{-1, 12345, 0xFFFFFFFFu}, Case{2, 12345, 0xFFFFFFFFu}}) {
    StubFile s;
    s.status = c.hostStatus;
    s.value = c.hostPos;
    EXPECT_EQ(VwBlockTell(&s.base), c.result);
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(s.file, &s.base);
  }
}

TEST(BlockClose, ClosesOnceAndAnswersZeroWhateverTheHostSays) {
  for (int32_t status : {0, -1, 1}) {
    StubFile s;
    s.status = status;
    EXPECT_EQ(VwBlockClose(&s.base), 0);
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(s.file, &s.base);
  }
}

// ---------------------------------------------------------------- open

class BlockOpen : public testing::Test {
 protected:
  // The handler and the call log are shared by all MemoryFile objects. Resetting on both sides
  // keeps one test's calls out of the next and drops a handler that captured this before the
  // fixture is destroyed.
  void SetUp() override { MemoryFile::opens().reset(); }
  void TearDown() override { MemoryFile::opens().reset(); }

  // The first open fails; a kind-9 open succeeds and records the parent its
  // name record names.
  void openByNameOnly() {
    MemoryFile::opens().handler = [this](uint32_t kind, const void* target) -> VwBlockFile* {
      // A null answer makes the open fail, which sends VwBlockOpen on to its second attempt.
      if (kind != VW_OPEN_NAME) return nullptr;
      const auto* names = static_cast<const VwBlockNameSpec*>(target);
      specParent = names->parent;
      return opened.block();
    };
  }
  const Log& calls() const { return MemoryFile::opens().calls; }

  MemoryFile parent;
  MemoryFile opened;
  VwBlockFile* specParent = nullptr;
};

struct NameCase {
  const char* path;
  const char* baseName;
};

TEST_F(BlockOpen, RetriesUnderTheBaseName) {
  const NameCase cases[] = {
      {"a/b/c.doc", "c.doc"},
      {"D:notes", "notes"},
      {"dir\\x.doc", "x.doc"},
      {"dir/", ""},
      {"C:", ""},
      {"plain.doc", "plain.doc"},
      {"x", "x"},
      {"/report.doc", "report.doc"},  // the only separator is the first character
      {"\\report.doc", "report.doc"},
      {":report.doc", "report.doc"},
      {"/", ""},
      {"//x", "x"},
      {"a:b/c\\d.doc", "d.doc"},  // the last separator of any kind
      {"a\\b:c/d", "d"},
      {"dir/sub dir/file name.doc", "file name.doc"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.path);
    MemoryFile::opens().calls.clear();
    // Cleared for each case, so a parent recorded by an earlier one cannot satisfy the check
    // below.
    specParent = nullptr;
    openByNameOnly();
    EXPECT_EQ(VwBlockOpen(parent.block(), c.path, 0), opened.block());
    // Both opens must appear in this order, the full path as kind 1 and then the base name as kind
    // 9. That holds even when the base name is empty, as for "dir/", or equals the whole path, as
    // for "plain.doc".
    EXPECT_EQ(calls(),
              (Log{std::string("open 1 ") + c.path + " 1", std::string("open 9 ") + c.baseName + " 1"}));
    EXPECT_EQ(specParent, parent.block());
  }
}

TEST_F(BlockOpen, EmptyPathFailsWithoutAsking) {
  // This handler would accept an open by name, so the failure shows that an empty path is refused
  // before the host is asked, unlike the empty base name of "dir/".
  openByNameOnly();
  EXPECT_EQ(VwBlockOpen(parent.block(), "", 0), VW_BAD_BLOCK_FILE);
  EXPECT_TRUE(calls().empty());
}

TEST_F(BlockOpen, FirstOpenSucceedingIsTheAnswer) {
  MemoryFile::opens().handler = [this](uint32_t kind, const void*) {
    return kind == VW_OPEN_PATH ? opened.block() : nullptr;
  };
  for (uint16_t flags : {uint16_t{0}, uint16_t{1}, uint16_t{0xFFFF}}) {  // flags are not used
    MemoryFile::opens().calls.clear();
    EXPECT_EQ(VwBlockOpen(parent.block(), "a/b/c.doc", flags), opened.block());
    EXPECT_EQ(calls(), (Log{"open 1 a/b/c.doc 1"}));
  }
}

TEST_F(BlockOpen, BothOpensFailingIsAllBitsSet) {
  // No handler is set here, and both opens fail.
  VwBlockFile* result = VwBlockOpen(parent.block(), "a/b/c.doc", 0);
  // Compared as a number, which pins the failure value itself and not just the constant's name.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(result), UINTPTR_MAX);
  EXPECT_EQ(calls(), (Log{"open 1 a/b/c.doc 1", "open 9 c.doc 1"}));
}

// The name field holds 255 characters and a NUL; a longer base name is
// refused before the second open. The length of the directory part does
// not matter.
TEST_F(BlockOpen, BaseNameOf255IsTriedAnd256IsRefused) {
  struct Case {
    std::string path;
    std::string baseName;
    bool tried;
  };
  // 255 characters and the NUL fill the 256-byte field exactly. The path made of longDir and "/x"
  // is 302 characters long, yet its base name is a single character and is tried.
  const std::string n255(255, 'n'), n256(256, 'n'), longDir(300, 'd');
  for (const Case& c :
       {Case{n255, n255, true}, Case{"dir/" + n255, n255, true}, Case{longDir + "/x", "x", true},
        Case{"/" + n255, n255, true}, Case{n256, n256, false}, Case{"dir/" + n256, n256, false},
        Case{longDir + "\\" + n256, n256, false}}) {
    SCOPED_TRACE(c.path.size());
    MemoryFile::opens().calls.clear();
    openByNameOnly();
    // The open by full path is made in every case, even when the base name is too long for the
    // second.
    Log expected = {"open 1 " + c.path + " 1"};
    if (c.tried) expected.push_back("open 9 " + c.baseName + " 1");
    EXPECT_EQ(VwBlockOpen(parent.block(), c.path.c_str(), 0), c.tried ? opened.block() : VW_BAD_BLOCK_FILE);
    EXPECT_EQ(calls(), expected);
  }
}

// The open slot is called with the address of the filter's own pointer and
// the value 1; a kind-9 open is given the name record.
int32_t g_openCalls = 0;
// Only its address is compared; its slots stay null and are not called.
VwBlockFile g_openedFile{};
int32_t openChecksItsArguments(VwBlockFile** out, uint32_t kind, const void* target, uint32_t one) {
  ++g_openCalls;
  EXPECT_NE(out, nullptr);
  EXPECT_EQ(one, 1u);
  if (kind == VW_OPEN_PATH) {
    EXPECT_STREQ(static_cast<const char*>(target), "d/e.doc");
    // Failing the open by path forces the second call, so a single VwBlockOpen checks the
    // arguments of both kinds.
    return -1;
  }
  EXPECT_EQ(kind, VW_OPEN_NAME);
  const auto* names = static_cast<const VwBlockNameSpec*>(target);
  EXPECT_STREQ(names->name, "e.doc");
  *out = &g_openedFile;
  return 0;
}

TEST(BlockOpenSlot, GetsTheDocumentedArguments) {
  StubFile s;
  s.base.open = openChecksItsArguments;
  g_openCalls = 0;
  EXPECT_EQ(VwBlockOpen(&s.base, "d/e.doc", 0), &g_openedFile);
  // One call by path and one by name; the checks inside the function would pass unnoticed if it
  // were never called.
  EXPECT_EQ(g_openCalls, 2);
  EXPECT_EQ(s.calls, 0);  // no other operation of the parent is used
}

}  // namespace
