// The buffered character file: refills and their sizes, positions, the end
// of the data, every seek path with every whence and failure, unpleasant
// hosts (short, failing and overstating reads, a file that grows), and
// opening and closing a further file.
#include "io/char_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testkit/memory_file.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Log = std::vector<std::string>;
using wmf::vxgetc;
using wmt::MemoryFile;

constexpr uint32_t kBuf = 2048;

// Bytes that differ from their neighbours at any distance, so a fetch from
// the wrong offset shows.
uint8_t byteAt(size_t i) { return static_cast<uint8_t>((static_cast<uint32_t>(i) * 2654435761u) >> 24); }

Bytes numbered(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = byteAt(i);
  return b;
}

// What a fetch at `pos` of a file of `size` bytes gives.
int16_t expectedAt(size_t pos, size_t size) { return pos < size ? int16_t{byteAt(pos)} : int16_t{-1}; }

Log readsIn(const Log& log) {
  Log reads;
  for (const std::string& line : log)
    if (line.rfind("read ", 0) == 0) reads.push_back(line);
  return reads;
}

std::string readLine(uint32_t at, uint32_t got) {
  return "read 2048 at " + std::to_string(at) + " -> " + std::to_string(got);
}

// A character file over an in-memory host file.
struct Reader {
  explicit Reader(size_t size) : file(numbered(size)), cf(VwBlockToChar(file.block())) {}
  ~Reader() {
    if (cf != nullptr) VwCharToBlock(cf);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  void skip(size_t n) {
    for (size_t i = 0; i < n; ++i) vxgetc(cf);
  }
  MemoryFile file;
  VwCharFile* cf;
};

// ---------------------------------------------------------------- reading

TEST(CharFileCreate, MakesNoHostCallAndStandsAtZero) {
  MemoryFile file(numbered(10));
  VwCharFile* cf = VwBlockToChar(file.block());
  ASSERT_NE(cf, nullptr);
  EXPECT_EQ(file.hostCalls(), 0u);
  EXPECT_EQ(VwCharTell(cf), 0u);
  EXPECT_EQ(VwCharToBlock(cf), file.block());
  EXPECT_EQ(file.hostCalls() + file.closes, 0u);
}

class RefillSizes : public testing::TestWithParam<uint32_t> {};

// A file of N bytes is read in whole 2048-byte requests, the last giving
// what is left; then one more that gives 0. Every byte comes in order and
// the position counts each one.
TEST_P(RefillSizes, ReadsWholeBuffersThenTheRest) {
  const uint32_t n = GetParam();
  Reader r(n);
  r.file.logging = true;
  for (uint32_t i = 0; i < n; ++i) {
    ASSERT_EQ(vxgetc(r.cf), byteAt(i)) << "byte " << i;
    ASSERT_EQ(VwCharTell(r.cf), i + 1);
  }
  EXPECT_EQ(VwCharTell(r.cf), n);
  EXPECT_EQ(vxgetc(r.cf), -1);
  EXPECT_EQ(VwCharTell(r.cf), n + 1);  // bufPos N, nothing buffered, cnt -1

  Log expected;
  for (uint32_t at = 0; at < n; at += kBuf) expected.push_back(readLine(at, std::min(kBuf, n - at)));
  expected.push_back(readLine(n, 0));
  EXPECT_EQ(readsIn(r.file.log), expected);
  EXPECT_EQ(r.file.seeks, 0u);  // the host file stood where each buffer continues
  EXPECT_EQ(r.file.tells, r.file.reads);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RefillSizes,
                         testing::Values(0u, 1u, 2047u, 2048u, 2049u, 2748u, 4096u, 5000u));

// After the end every fetch answers -1 and the position stays one past the
// end: cnt is held at -1 and never wraps to a value that would deliver
// bytes, however many fetches come.
TEST(CharFileEnd, StaysAtOnePastTheEndForManyFetches) {
  Reader r(3000);
  r.skip(3000);
  for (int i = 0; i < 70000; ++i) {
    ASSERT_EQ(vxgetc(r.cf), -1) << "fetch " << i;
    ASSERT_EQ(VwCharTell(r.cf), 3001u) << "fetch " << i;
  }
  EXPECT_EQ(r.cf->cnt, -1);
  // Each of those fetches asked the host again, at the same place.
  EXPECT_EQ(r.file.reads, 2u + 70000u);
  EXPECT_EQ(r.file.seeks, 0u);
}

TEST(CharFileEnd, DataAddedAfterTheEndIsRead) {
  Reader r(10);
  r.skip(10);
  EXPECT_EQ(vxgetc(r.cf), -1);
  EXPECT_EQ(vxgetc(r.cf), -1);
  r.file.data = numbered(20);
  for (uint32_t i = 10; i < 20; ++i) EXPECT_EQ(vxgetc(r.cf), byteAt(i)) << i;
  EXPECT_EQ(VwCharTell(r.cf), 20u);
  EXPECT_EQ(vxgetc(r.cf), -1);
  EXPECT_EQ(VwCharTell(r.cf), 21u);
}

// A new character file reads from offset 0 wherever the host file stands.
TEST(CharFileRefill, FirstRefillPutsTheHostFileAtZero) {
  struct Case {
    uint32_t hostPos;
    Log log;
  };
  for (const Case& c : {Case{500, {"tell -> 500", "seek 0 0 -> 0", readLine(0, 2048)}},
                        Case{0, {"tell -> 0", readLine(0, 2048)}}}) {
    Reader r(5000);
    r.file.pos = c.hostPos;
    r.file.logging = true;
    EXPECT_EQ(vxgetc(r.cf), byteAt(0));
    EXPECT_EQ(r.file.log, c.log);
  }
}

// When the host cannot say where it stands, the refill seeks to where the
// buffer continues.
TEST(CharFileRefill, HostTellFailingSeeksToBufferPosition) {
  Reader r(5000);
  r.file.logging = true;
  r.file.failTellAt = 1;
  EXPECT_EQ(vxgetc(r.cf), byteAt(0));
  EXPECT_EQ(r.file.log, (Log{"tell -> fail", "seek 0 0 -> 0", readLine(0, 2048)}));

  r.skip(kBuf - 1);
  r.file.log.clear();
  r.file.failTellAt = 2;
  r.file.pos = 777;  // moved behind the reader's back
  EXPECT_EQ(vxgetc(r.cf), byteAt(2048));
  EXPECT_EQ(r.file.log, (Log{"tell -> fail", "seek 0 2048 -> 0", readLine(2048, 2048)}));
  EXPECT_EQ(VwCharTell(r.cf), 2049u);
}

// A host read that fails is the end of the data, for that fetch: the next
// fetch asks again at the same place.
TEST(CharFileRefill, HostReadFailingIsTheEndOfTheData) {
  struct Case {
    const char* name;
    bool failsFrom;
    bool leavesCount;
  };
  for (const Case& c : {Case{"once", false, false}, Case{"once, no count stored", false, true},
                        Case{"for good", true, false}}) {
    SCOPED_TRACE(c.name);
    Reader r(5000);
    r.file.failReadAt = 2;
    r.file.failReadsFrom = c.failsFrom;
    r.file.failLeavesCount = c.leavesCount;
    r.skip(kBuf);
    EXPECT_EQ(vxgetc(r.cf), -1);
    EXPECT_EQ(r.cf->bufLen, 0u);
    EXPECT_EQ(r.cf->bufPos, kBuf);  // just past the previous buffer
    EXPECT_EQ(VwCharTell(r.cf), kBuf + 1);
    EXPECT_EQ(vxgetc(r.cf), c.failsFrom ? -1 : int16_t{byteAt(kBuf)});
  }
}

// A read that fails counts for nothing, even when the host stored a count
// and filled the buffer.
int32_t readFailsAfterGiving(VwBlockFile* file, void* dest, uint32_t wanted, uint32_t* got) {
  MemoryFile& f = *MemoryFile::of(file);
  ++f.reads;
  std::memset(dest, 'x', wanted);
  *got = 100;
  return -1;
}

TEST(CharFileRefill, FailedReadThatStoredACountDeliversNothing) {
  Reader r(5000);
  r.file.base.read = readFailsAfterGiving;
  EXPECT_EQ(vxgetc(r.cf), -1);
  EXPECT_EQ(r.cf->bufLen, 0u);
  EXPECT_EQ(VwCharTell(r.cf), 1u);
  EXPECT_EQ(vxgetc(r.cf), -1);
}

// A host that claims more than it was asked for is taken at 2048: the
// buffer is not overrun and nothing beyond it is delivered.
TEST(CharFileRefill, HostOverstatingItsCountIsTakenAsAFullBuffer) {
  Reader r(kBuf + 100);
  // The first read fills the buffer honestly; the second overstates.
  r.file.afterRead = [](MemoryFile& f) { f.overstateBy = 5000; };
  r.skip(kBuf);
  for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(vxgetc(r.cf), byteAt(kBuf + i)) << i;
  size_t more = 100;
  while (more < 10 * kBuf && vxgetc(r.cf) != -1) ++more;
  EXPECT_EQ(more, kBuf);
  EXPECT_EQ(VwCharTell(r.cf), 2 * kBuf + 1);
  EXPECT_EQ(r.cf->bufLen, 0u);
}

class ShortReads : public testing::TestWithParam<uint32_t> {};

// A host that gives fewer bytes than asked: every byte still comes at its
// position, one refill per short read.
TEST_P(ShortReads, EveryByteAtItsPosition) {
  const uint32_t limit = GetParam();
  const uint32_t n = 3000;
  Reader r(n);
  r.file.readLimit = limit;
  for (uint32_t i = 0; i < n; ++i) {
    ASSERT_EQ(vxgetc(r.cf), byteAt(i)) << i;
    ASSERT_EQ(VwCharTell(r.cf), i + 1);
  }
  EXPECT_EQ(vxgetc(r.cf), -1);
  EXPECT_EQ(VwCharTell(r.cf), n + 1);
  EXPECT_EQ(r.file.reads, (n + limit - 1) / limit + 1);
  EXPECT_EQ(r.file.seeks, 0u);
}

INSTANTIATE_TEST_SUITE_P(Limits, ShortReads, testing::Values(1u, 100u, 2047u));

TEST(CharFileRefill, FileThatGrowsWhileBeingRead) {
  const Bytes full = numbered(kBuf + 10);
  MemoryFile file(Bytes(full.begin(), full.begin() + 10));
  file.afterRead = [&full](MemoryFile& f) {
    if (f.data.size() == 10) f.data = full;
  };
  VwCharFile* cf = VwBlockToChar(file.block());
  for (uint32_t i = 0; i < full.size(); ++i) ASSERT_EQ(vxgetc(cf), full[i]) << i;
  EXPECT_EQ(vxgetc(cf), -1);
  EXPECT_EQ(VwCharTell(cf), full.size() + 1);
  VwCharToBlock(cf);
}

// ---------------------------------------------------------------- seeking

constexpr uint32_t kFileSize = 5000;
constexpr uint32_t back(uint32_t distance) { return 0u - distance; }

struct SeekCase {
  const char* name;
  uint32_t consumed;  // bytes fetched from the start before the seek
  uint32_t pos;
  int16_t whence;
  uint32_t failSeekAt;  // counted from the seek on; 0 = none
  uint32_t failTellAt;
  int32_t result;
  Log hostCalls;  // what the seek asked of the host
  uint32_t positionAfter;
};

std::ostream& operator<<(std::ostream& os, const SeekCase& c) { return os << c.name; }

class Seek : public testing::TestWithParam<SeekCase> {};

TEST_P(Seek, TakesItsPathAndLandsWhereItShould) {
  const SeekCase& c = GetParam();
  Reader r(kFileSize);
  r.skip(c.consumed);
  ASSERT_EQ(VwCharTell(r.cf), c.consumed);
  r.file.resetCounts();
  r.file.logging = true;
  r.file.failSeekAt = c.failSeekAt;
  r.file.failTellAt = c.failTellAt;

  EXPECT_EQ(VwCharSeek(r.cf, c.pos, c.whence), c.result);
  EXPECT_EQ(r.file.log, c.hostCalls);
  EXPECT_EQ(VwCharTell(r.cf), c.positionAfter);
  EXPECT_EQ(vxgetc(r.cf), expectedAt(c.positionAfter, kFileSize));
  EXPECT_EQ(VwCharTell(r.cf), c.positionAfter + 1);
}

// A fetch after 500 bytes leaves the buffer at [0, 2048); after 2500 at
// [2048, 4096). The host file stands at the end of the buffer.
INSTANTIATE_TEST_SUITE_P(
    EveryPath, Seek,
    testing::Values(
        // whence 0
        SeekCase{"w0_ahead_in_buffer", 500, 1000, 0, 0, 0, 0, {}, 1000},
        SeekCase{"w0_back_in_buffer", 500, 0, 0, 0, 0, 0, {}, 0},
        SeekCase{"w0_to_here", 500, 500, 0, 0, 0, 0, {}, 500},
        SeekCase{"w0_last_byte_of_buffer", 500, 2047, 0, 0, 0, 0, {}, 2047},
        SeekCase{"w0_first_byte_of_second_buffer", 2500, 2048, 0, 0, 0, 0, {}, 2048},
        SeekCase{"w0_just_past_buffer", 500, 2048, 0, 0, 0, 0, {"seek 0 2048 -> 0"}, 2048},
        SeekCase{"w0_beyond_buffer", 500, 4500, 0, 0, 0, 0, {"seek 0 4500 -> 0"}, 4500},
        SeekCase{"w0_before_buffer", 2500, 100, 0, 0, 0, 0, {"seek 0 100 -> 0"}, 100},
        SeekCase{"w0_end_of_file", 500, 5000, 0, 0, 0, 0, {"seek 0 5000 -> 0"}, 5000},
        SeekCase{"w0_past_end_of_file", 500, 9000, 0, 0, 0, 0, {"seek 0 9000 -> 0"}, 9000},
        SeekCase{"w0_nothing_read_yet", 0, 0, 0, 0, 0, 0, {"seek 0 0 -> 0"}, 0},
        // whence 1
        SeekCase{"w1_forward_in_buffer", 500, 100, 1, 0, 0, 0, {}, 600},
        SeekCase{"w1_back_ten", 500, back(10), 1, 0, 0, 0, {}, 490},
        SeekCase{"w1_zero", 500, 0, 1, 0, 0, 0, {}, 500},
        SeekCase{"w1_back_out_of_buffer", 2500, back(1000), 1, 0, 0, 0, {"seek 0 1500 -> 0"}, 1500},
        SeekCase{"w1_forward_out_of_buffer", 500, 3000, 1, 0, 0, 0, {"seek 0 3500 -> 0"}, 3500},
        // whence 2: the host finds the end, then the position is absolute
        SeekCase{"w2_zero", 500, 0, 2, 0, 0, 0, {"seek 2 0 -> 0", "tell -> 5000", "seek 0 5000 -> 0"}, 5000},
        SeekCase{"w2_back_into_buffer",
                 500,
                 back(4000),
                 2,
                 0,
                 0,
                 0,
                 {"seek 2 4294963296 -> 0", "tell -> 1000"},
                 1000},
        SeekCase{"w2_back_out_of_buffer",
                 500,
                 back(2000),
                 2,
                 0,
                 0,
                 0,
                 {"seek 2 4294965296 -> 0", "tell -> 3000", "seek 0 3000 -> 0"},
                 3000},
        // any other whence is whence 0
        SeekCase{"w3_in_buffer", 500, 1000, 3, 0, 0, 0, {}, 1000},
        SeekCase{"w3_out_of_buffer", 500, 3000, 3, 0, 0, 0, {"seek 0 3000 -> 0"}, 3000},
        SeekCase{"wMinus1_in_buffer", 500, 1000, -1, 0, 0, 0, {}, 1000},
        SeekCase{"w32767_out_of_buffer", 500, 4000, 32767, 0, 0, 0, {"seek 0 4000 -> 0"}, 4000},
        // failures
        SeekCase{"w0_out_of_buffer_seek_fails", 500, 4000, 0, 1, 0, -1, {"seek 0 4000 -> fail"}, 4000},
        SeekCase{"w0_in_buffer_seek_never_asked", 500, 1000, 0, 1, 1, 0, {}, 1000},
        SeekCase{"w1_out_of_buffer_seek_fails", 500, 3000, 1, 1, 0, -1, {"seek 0 3500 -> fail"}, 3500},
        SeekCase{"w3_out_of_buffer_seek_fails", 500, 3000, 3, 1, 0, -1, {"seek 0 3000 -> fail"}, 3000},
        SeekCase{"w2_seek_fails", 500, 0, 2, 1, 0, -1, {"seek 2 0 -> fail"}, 500},
        SeekCase{"w2_tell_fails", 500, 0, 2, 0, 1, -1, {"seek 2 0 -> 0", "tell -> fail"}, 500},
        SeekCase{"w2_then_seek_0_fails",
                 500,
                 0,
                 2,
                 2,
                 0,
                 -1,
                 {"seek 2 0 -> 0", "tell -> 5000", "seek 0 5000 -> fail"},
                 5000}),
    [](const testing::TestParamInfo<SeekCase>& p) { return std::string(p.param.name); });

// Every byte of the buffer, before or after the current position, is
// reached without asking the host.
TEST(CharFileSeek, EveryPositionInTheBufferIsServedWithoutHostCalls) {
  Reader r(kFileSize);
  r.skip(2500);  // buffer [2048, 4096)
  r.file.resetCounts();
  for (uint32_t p = 2048; p < 4096; ++p) {
    ASSERT_EQ(VwCharSeek(r.cf, p, 0), 0) << p;
    ASSERT_EQ(VwCharTell(r.cf), p);
    ASSERT_EQ(vxgetc(r.cf), byteAt(p)) << p;
  }
  EXPECT_EQ(r.file.hostCalls(), 0u);
}

// A whence-2 seek that lands in the buffer leaves the host file at the
// position it found; the next refill must put it back where the buffer
// continues.
TEST(CharFileSeek, RefillAfterEndRelativeSeekIntoBufferPutsTheHostBack) {
  Reader r(kFileSize);
  r.skip(500);
  ASSERT_EQ(VwCharSeek(r.cf, back(4000), 2), 0);
  ASSERT_EQ(r.file.pos, 1000u);
  r.file.logging = true;
  for (uint32_t p = 1000; p < kFileSize; ++p) ASSERT_EQ(vxgetc(r.cf), byteAt(p)) << p;
  EXPECT_EQ(readsIn(r.file.log), (Log{readLine(2048, 2048), readLine(4096, 904)}));
  ASSERT_GE(r.file.log.size(), 3u);
  EXPECT_EQ(r.file.log[0], "tell -> 1000");
  EXPECT_EQ(r.file.log[1], "seek 0 2048 -> 0");
}

// A failed seek outside the buffer leaves it empty at the target, so the
// next fetch reads from there once the host cooperates.
TEST(CharFileSeek, FailedSeekRetriesAtTheTargetOnTheNextFetch) {
  Reader r(kFileSize);
  r.skip(500);
  r.file.failSeekAt = 1;
  r.file.resetCounts();
  ASSERT_EQ(VwCharSeek(r.cf, 4000, 0), -1);
  EXPECT_EQ(r.cf->bufLen, 0u);
  EXPECT_EQ(r.cf->bufPos, 4000u);
  r.file.logging = true;
  EXPECT_EQ(vxgetc(r.cf), byteAt(4000));
  EXPECT_EQ(r.file.log, (Log{"tell -> 2048", "seek 0 4000 -> 0", readLine(4000, 1000)}));
}

TEST(CharFileSeek, SeekAfterTheEndOfTheData) {
  Reader r(100);
  r.skip(100);
  ASSERT_EQ(vxgetc(r.cf), -1);
  ASSERT_EQ(VwCharTell(r.cf), 101u);
  EXPECT_EQ(VwCharSeek(r.cf, 40, 0), 0);
  EXPECT_EQ(vxgetc(r.cf), byteAt(40));
  EXPECT_EQ(VwCharSeek(r.cf, back(2), 1), 0);  // from 41 back to 39
  EXPECT_EQ(vxgetc(r.cf), byteAt(39));
}

// ---------------------------------------------------------------- further files

class CharBlockOpen : public testing::Test {
 protected:
  void SetUp() override { MemoryFile::opens().reset(); }
  void TearDown() override {
    MemoryFile::opens().reset();
    VwCharToBlock(parentCf);
  }

  MemoryFile parent{numbered(100)};
  MemoryFile child{Bytes{'h', 'i'}};
  VwCharFile* parentCf = VwBlockToChar(parent.block());
};

TEST_F(CharBlockOpen, WrapsTheFileTheFirstOpenGives) {
  MemoryFile::opens().handler = [this](uint32_t kind, const void*) {
    return kind == VW_OPEN_PATH ? child.block() : nullptr;
  };
  child.pos = 1;  // the new file still reads from its start
  VwCharFile* cf = VwCharBlockOpen(parentCf, "sub/notes.doc", 0xFFFF);
  ASSERT_NE(cf, VW_BAD_CHAR_FILE);
  ASSERT_NE(cf, nullptr);
  EXPECT_EQ(MemoryFile::opens().calls, (Log{"open 1 sub/notes.doc 1"}));
  EXPECT_EQ(VwCharTell(cf), 0u);
  EXPECT_EQ(vxgetc(cf), 'h');
  EXPECT_EQ(vxgetc(cf), 'i');
  EXPECT_EQ(vxgetc(cf), -1);
  EXPECT_EQ(parent.hostCalls(), 0u);

  EXPECT_EQ(VwCharBlockClose(cf), 0);
  EXPECT_EQ(child.closes, 1u);
  EXPECT_EQ(parent.closes, 0u);
}

TEST_F(CharBlockOpen, FallsBackToTheBaseName) {
  MemoryFile::opens().handler = [this](uint32_t kind, const void* target) -> VwBlockFile* {
    if (kind != VW_OPEN_NAME) return nullptr;
    EXPECT_EQ(static_cast<const VwBlockNameSpec*>(target)->parent, parent.block());
    return child.block();
  };
  VwCharFile* cf = VwCharBlockOpen(parentCf, "sub/notes.doc", 0);
  ASSERT_NE(cf, VW_BAD_CHAR_FILE);
  EXPECT_EQ(MemoryFile::opens().calls, (Log{"open 1 sub/notes.doc 1", "open 9 notes.doc 1"}));
  EXPECT_EQ(vxgetc(cf), 'h');
  EXPECT_EQ(VwCharBlockClose(cf), 0);
  EXPECT_EQ(child.closes, 1u);
}

TEST_F(CharBlockOpen, FailureIsAllBitsSet) {
  VwCharFile* cf = VwCharBlockOpen(parentCf, "missing.doc", 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(cf), UINTPTR_MAX);
  EXPECT_EQ(MemoryFile::opens().calls, (Log{"open 1 missing.doc 1", "open 9 missing.doc 1"}));

  MemoryFile::opens().calls.clear();
  EXPECT_EQ(VwCharBlockOpen(parentCf, "", 0), VW_BAD_CHAR_FILE);
  EXPECT_TRUE(MemoryFile::opens().calls.empty());
}

TEST(CharBlockClose, ClosesTheHostFileWhileGivingBackDoesNot) {
  MemoryFile file(numbered(10));
  VwCharFile* cf = VwBlockToChar(file.block());
  vxgetc(cf);
  EXPECT_EQ(VwCharToBlock(cf), file.block());
  EXPECT_EQ(file.closes, 0u);

  cf = VwBlockToChar(file.block());
  vxgetc(cf);
  EXPECT_EQ(VwCharBlockClose(cf), 0);
  EXPECT_EQ(file.closes, 1u);
}

// ---------------------------------------------------------------- out of memory

// When the file opens but the character file cannot be allocated, the file
// the filter opened is closed again. Memory is made to run out by capping
// the address space at its current size and taking what is left; the open
// and close slots here allocate nothing, so only the filter's allocation
// meets the shortage.
struct Opened {
  VwBlockFile base;
  int closes = 0;
};
Opened g_opened;

int32_t openedClose(VwBlockFile* f) {
  ++reinterpret_cast<Opened*>(f)->closes;
  return 0;
}
int32_t openGivesOpened(VwBlockFile** out, uint32_t, const void*, uint32_t) {
  *out = &g_opened.base;
  return 0;
}

constexpr size_t kHoardSlots = 1 << 16;
void* g_hoard[kHoardSlots];

// Takes every free block the allocator has, largest first. Answers the
// number taken, or 0 when memory did not run out within the bounds (as
// under a checker that supplies its own allocator).
size_t takeAllMemory() {
  size_t taken = 0, total = 0;
  for (size_t size = size_t{1} << 20; size >= 16;) {
    void* p = std::malloc(size);
    if (p == nullptr) {
      size /= 2;
      continue;
    }
    g_hoard[taken++] = p;
    total += size;
    if (taken == kHoardSlots || total > (size_t{256} << 20)) return 0;
  }
  return taken;
}

void giveBack(size_t taken) {
  for (size_t i = 0; i < taken; ++i) std::free(g_hoard[i]);
}

[[gnu::noinline]] void touchStack() {
  volatile char pad[256 * 1024];
  for (size_t i = 0; i < sizeof pad; i += 1024) pad[i] = 1;
}

size_t addressSpaceBytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long pages = 0;
  const int got = std::fscanf(f, "%lu", &pages);
  std::fclose(f);
  return got == 1 ? pages * 4096 : 0;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

// The memory checker preloads its own allocator into the program.
bool underValgrind() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}

TEST(CharBlockOpenOutOfMemory, ClosesTheFileItCouldNotWrap) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "the address sanitizer's allocator does not fail under an address-space cap";
  if (underValgrind()) GTEST_SKIP() << "an address-space cap stops the memory checker itself";
  MemoryFile parent(numbered(10));
  parent.base.open = openGivesOpened;
  VwCharFile* parentCf = VwBlockToChar(parent.block());
  ASSERT_NE(parentCf, nullptr);
  g_opened = Opened{};
  g_opened.base.close = openedClose;

  const size_t inUse = addressSpaceBytes();
  ASSERT_NE(inUse, 0u);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  touchStack();

  // From here until the limit is lifted, nothing may allocate but the
  // filter.
  rlimit capped = saved;
  capped.rlim_cur = inUse;
  const bool cappedOk = setrlimit(RLIMIT_AS, &capped) == 0;
  const size_t taken = cappedOk ? takeAllMemory() : 0;
  void* probe = taken != 0 ? std::malloc(sizeof(VwCharFile)) : nullptr;
  VwCharFile* result = nullptr;
  if (taken != 0 && probe == nullptr) result = VwCharBlockOpen(parentCf, "x.doc", 0);
  std::free(probe);
  giveBack(taken);
  if (cappedOk) setrlimit(RLIMIT_AS, &saved);

  VwCharToBlock(parentCf);
  if (taken == 0 || probe != nullptr) GTEST_SKIP() << "memory could not be made to run out here";
  EXPECT_EQ(result, VW_BAD_CHAR_FILE);
  EXPECT_EQ(g_opened.closes, 1);
}

}  // namespace
