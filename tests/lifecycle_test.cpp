// An instance's life: creation and release, attaching the host file and
// giving it back, restart points (tell then copy out; copy in then seek),
// the section report, the zero-filling allocator and the entry points that
// do nothing.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/char_file.h"
#include "testkit/memory_file.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Block = std::array<uint8_t, VW_SAVE_DATA_BYTES>;

Bytes numbered(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  return b;
}

// The record's size as the host can work it out: the routine table at the
// offset of id 2, 65 slots, two user words, four reserved bytes.
size_t procBytes() {
  uint16_t offset = 0;
  VwGetInfo(&offset, 2, nullptr);
  return offset + 65 * sizeof(void*) + 12;
}

Bytes rawOf(const VwProc* proc) {
  const auto* p = reinterpret_cast<const uint8_t*>(proc);
  return Bytes(p, p + procBytes());
}

Block stateOf(VwProc* proc) {
  Block block;
  VwGetData(block.data(), proc);
  return block;
}

uint32_t u32At(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void skip(VwCharFile* cf, size_t n) {
  for (size_t i = 0; i < n; ++i) wmf::vxgetc(cf);
}

TEST(AllocProc, GivesDistinctInstancesAndFreeTakesNull) {
  VwProc* a = VwAllocProc();
  VwProc* b = VwAllocProc();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  // The whole record is usable memory (the sanitizer build checks this).
  std::memset(a, 0x5A, procBytes());
  VwFreeProc(a);
  VwFreeProc(b);
  VwFreeProc(nullptr);
}

struct SectionCall {
  int32_t arg;
  uint32_t user1, user2;
};
std::vector<SectionCall> g_sectionCalls;
int32_t g_sectionAnswer = 0;

int32_t recordSection(int32_t arg, uint32_t u1, uint32_t u2) {
  g_sectionCalls.push_back({arg, u1, u2});
  return g_sectionAnswer;
}

// An instance over an in-memory file, attached as a host does it.
class Lifecycle : public testing::Test {
 protected:
  Lifecycle() : file(numbered(6000)) {}
  void SetUp() override {
    proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    std::memset(proc, 0, procBytes());
    VwLocalUp(file.block(), &cf, proc);
    ASSERT_NE(cf, nullptr);
  }
  void TearDown() override {
    VwBlockFile* back = nullptr;
    if (cf != nullptr) VwLocalDown(cf, &back, proc);
    VwFreeProc(proc);
  }

  wmt::MemoryFile file;
  VwProc* proc = nullptr;
  VwCharFile* cf = nullptr;
};

TEST_F(Lifecycle, LocalUpWrapsWithoutTouchingTheHostFile) {
  wmt::MemoryFile other(numbered(10));
  other.pos = 7;
  VwCharFile* wrapped = nullptr;
  VwLocalUp(other.block(), &wrapped, proc);
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(other.hostCalls(), 0u);
  EXPECT_EQ(other.pos, 7u);
  EXPECT_EQ(VwCharTell(wrapped), 0u);  // an empty buffer at position 0
  EXPECT_EQ(wmf::vxgetc(wrapped), 3);  // byte 0, wherever the host file stood

  VwBlockFile* back = nullptr;
  VwLocalDown(wrapped, &back, proc);
  EXPECT_EQ(back, other.block());
  EXPECT_EQ(other.closes, 0u);  // given back open
}

TEST_F(Lifecycle, LocalDownGivesBackTheSameBlockFile) {
  VwBlockFile* back = nullptr;
  skip(cf, 3000);
  VwLocalDown(cf, &back, proc);
  cf = nullptr;
  EXPECT_EQ(back, file.block());
  EXPECT_EQ(file.closes, 0u);
}

TEST_F(Lifecycle, LocalDownOfNullStoresNull) {
  const Bytes before = rawOf(proc);
  VwBlockFile* back = file.block();
  VwLocalDown(nullptr, &back, proc);
  EXPECT_EQ(back, nullptr);
  EXPECT_EQ(rawOf(proc), before);
  EXPECT_EQ(file.hostCalls() + file.closes, 0u);
}

TEST_F(Lifecycle, SecondLocalUpWrapsAFreshFileAndKeepsTheUserWords) {
  skip(cf, 100);
  VwSetUser(41, 42, proc);
  VwSetSoRtn(VW_SO_SECTION, reinterpret_cast<VwSoRtn>(recordSection), proc);
  const Block state = stateOf(proc);

  VwBlockFile* back = nullptr;
  VwLocalDown(cf, &back, proc);
  VwLocalUp(file.block(), &cf, proc);
  ASSERT_NE(cf, nullptr);
  EXPECT_EQ(VwCharTell(cf), 0u);
  EXPECT_EQ(stateOf(proc), state);

  // The routine is gone, the words stay.
  g_sectionCalls.clear();
  EXPECT_EQ(VwStreamSection(cf, proc), 0);
  EXPECT_TRUE(g_sectionCalls.empty());
  uint16_t offset = 0;
  VwGetInfo(&offset, 2, nullptr);
  const auto* raw = reinterpret_cast<const uint8_t*>(proc);
  EXPECT_EQ(u32At(raw + offset + 65 * sizeof(void*)), 41u);
  EXPECT_EQ(u32At(raw + offset + 65 * sizeof(void*) + 4), 42u);
}

// ---------------------------------------------------------------- restart points

TEST_F(Lifecycle, TellThenGetDataPutsThePositionInTheFirstFourBytes) {
  for (size_t consumed : {size_t{0}, size_t{1}, size_t{2047}, size_t{2048}, size_t{2049}, size_t{5999}}) {
    VwCharSeek(cf, 0, 0);
    skip(cf, consumed);
    EXPECT_EQ(VwStreamTell(cf, proc), 0);
    const Block block = stateOf(proc);
    EXPECT_EQ(u32At(block.data()), consumed);
    EXPECT_EQ(u32At(block.data()), VwCharTell(cf));
  }
}

TEST_F(Lifecycle, TellAtTheEndRecordsOnePastIt) {
  skip(cf, 6000);
  EXPECT_EQ(wmf::vxgetc(cf), -1);
  VwStreamTell(cf, proc);
  EXPECT_EQ(u32At(stateOf(proc).data()), 6001u);
}

TEST_F(Lifecycle, GetDataBeforeTellHoldsThePreviousPosition) {
  skip(cf, 10);
  VwStreamTell(cf, proc);
  skip(cf, 90);
  const Block early = stateOf(proc);
  EXPECT_EQ(u32At(early.data()), 10u);
  VwStreamTell(cf, proc);
  EXPECT_EQ(u32At(stateOf(proc).data()), 100u);
}

TEST_F(Lifecycle, GetDataAndSetDataCopyExactlyTheBlock) {
  // The block is the first 156 bytes of the record, nothing more.
  auto* raw = reinterpret_cast<uint8_t*>(proc);
  for (size_t i = 0; i < procBytes(); ++i) raw[i] = static_cast<uint8_t>(i);

  std::array<uint8_t, VW_SAVE_DATA_BYTES + 16> out;
  out.fill(0xEE);
  VwGetData(out.data(), proc);
  for (size_t i = 0; i < VW_SAVE_DATA_BYTES; ++i) EXPECT_EQ(out[i], static_cast<uint8_t>(i)) << i;
  for (size_t i = VW_SAVE_DATA_BYTES; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << i;

  std::array<uint8_t, VW_SAVE_DATA_BYTES + 16> in;
  in.fill(0x77);
  const Bytes before = rawOf(proc);
  VwSetData(in.data(), proc);
  const Bytes after = rawOf(proc);
  for (size_t i = 0; i < VW_SAVE_DATA_BYTES; ++i) EXPECT_EQ(after[i], 0x77) << i;
  for (size_t i = VW_SAVE_DATA_BYTES; i < after.size(); ++i) EXPECT_EQ(after[i], before[i]) << i;
  EXPECT_EQ(file.hostCalls(), 0u);
}

TEST_F(Lifecycle, SetDataThenSeekGoesToTheRestoredPosition) {
  for (uint32_t target : {0u, 1u, 1000u, 2048u, 4095u, 5999u, 6000u}) {
    skip(cf, 3000);
    Block block = stateOf(proc);
    std::memcpy(block.data(), &target, 4);
    VwSetData(block.data(), proc);
    EXPECT_EQ(VwStreamSeek(cf, proc), 0) << target;
    EXPECT_EQ(VwCharTell(cf), target);
    const int16_t expected = target < 6000 ? static_cast<int16_t>(static_cast<uint8_t>(target * 7 + 3)) : -1;
    EXPECT_EQ(wmf::vxgetc(cf), expected) << target;
  }
}

TEST_F(Lifecycle, SeekBeforeSetDataGoesToTheOldPosition) {
  skip(cf, 500);
  VwStreamTell(cf, proc);  // streamPos 500
  Block later = stateOf(proc);
  const uint32_t laterPos = 4000;
  std::memcpy(later.data(), &laterPos, 4);

  skip(cf, 100);
  EXPECT_EQ(VwStreamSeek(cf, proc), 0);  // still the old block
  EXPECT_EQ(VwCharTell(cf), 500u);
  VwSetData(later.data(), proc);
  EXPECT_EQ(VwCharTell(cf), 500u);  // copying in does not move the file
  EXPECT_EQ(VwStreamSeek(cf, proc), 0);
  EXPECT_EQ(VwCharTell(cf), 4000u);
}

TEST_F(Lifecycle, RestoreOrderDecidesWhereReadingResumes) {
  skip(cf, 10);
  VwStreamTell(cf, proc);
  const Block atTen = stateOf(proc);
  skip(cf, 3000);
  VwStreamTell(cf, proc);
  const Block atThreeThousandTen = stateOf(proc);

  // Restore the earlier point, then the later one, in that order.
  VwSetData(atTen.data(), proc);
  ASSERT_EQ(VwStreamSeek(cf, proc), 0);
  EXPECT_EQ(wmf::vxgetc(cf), static_cast<uint8_t>(10 * 7 + 3));
  VwSetData(atThreeThousandTen.data(), proc);
  ASSERT_EQ(VwStreamSeek(cf, proc), 0);
  EXPECT_EQ(wmf::vxgetc(cf), static_cast<uint8_t>(3010 * 7 + 3));
}

TEST_F(Lifecycle, FailedSeekAnswersMinusOneAndKeepsTheBlock) {
  skip(cf, 100);
  Block block = stateOf(proc);
  const uint32_t target = 5000;  // outside the buffer: the host must seek
  std::memcpy(block.data(), &target, 4);
  VwSetData(block.data(), proc);

  file.resetCounts();
  file.failSeekAt = 1;
  EXPECT_EQ(VwStreamSeek(cf, proc), -1);
  EXPECT_EQ(file.seeks, 1u);
  EXPECT_EQ(stateOf(proc), block);
  // Left as a failed character seek leaves it: empty, at the target.
  EXPECT_EQ(VwCharTell(cf), 5000u);
  EXPECT_EQ(wmf::vxgetc(cf), static_cast<uint8_t>(5000 * 7 + 3));
}

TEST_F(Lifecycle, SeekWithinTheBufferMakesNoHostCall) {
  skip(cf, 1500);
  VwStreamTell(cf, proc);
  skip(cf, 400);
  file.resetCounts();
  file.failSeekAt = 1;  // would fail if asked
  EXPECT_EQ(VwStreamSeek(cf, proc), 0);
  EXPECT_EQ(file.hostCalls(), 0u);
  EXPECT_EQ(VwCharTell(cf), 1500u);
}

// ---------------------------------------------------------------- section

TEST_F(Lifecycle, SectionCallsSoSectionOnceAndAnswersZeroWhateverItSays) {
  VwSetSoRtn(VW_SO_SECTION, reinterpret_cast<VwSoRtn>(recordSection), proc);
  VwSetUser(0xAAAA0001u, 0xBBBB0002u, proc);
  for (int32_t answer : {0, 1, -1, 2, INT32_MIN, INT32_MAX}) {
    g_sectionCalls.clear();
    g_sectionAnswer = answer;
    EXPECT_EQ(VwStreamSection(nullptr, proc), 0) << answer;  // the file is not read
    ASSERT_EQ(g_sectionCalls.size(), 1u);
    EXPECT_EQ(g_sectionCalls[0].arg, 0);
    EXPECT_EQ(g_sectionCalls[0].user1, 0xAAAA0001u);
    EXPECT_EQ(g_sectionCalls[0].user2, 0xBBBB0002u);
  }
  EXPECT_EQ(file.hostCalls(), 0u);
}

TEST_F(Lifecycle, SectionWithNoRoutineAnswersZero) {
  VwSetUser(1, 2, proc);
  EXPECT_EQ(VwStreamSection(cf, proc), 0);
}

// ---------------------------------------------------------------- the rest

TEST(SUAlloc, BlocksAreZeroFilled) {
  for (uint32_t size : {1u, 7u, 156u, 4096u, 100000u, 1u << 20}) {
    // Dirty memory of the same size first, so a reused block shows.
    void* dirty = std::malloc(size);
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xFF, size);
    std::free(dirty);

    auto* block = static_cast<uint8_t*>(SUAlloc(size, reinterpret_cast<void*>(0x1234)));
    ASSERT_NE(block, nullptr) << size;
    size_t nonZero = 0;
    for (uint32_t i = 0; i < size; ++i) nonZero += block[i] != 0;
    EXPECT_EQ(nonZero, 0u) << size;
    std::free(block);
  }
}

// The entry points that do nothing take anything, touch nothing and make
// no host call.
TEST_F(Lifecycle, DoNothingEntryPointsTouchNothing) {
  skip(cf, 10);
  VwSetUser(1, 2, proc);
  const Bytes before = rawOf(proc);
  file.resetCounts();
  void* junk = reinterpret_cast<void*>(static_cast<uintptr_t>(0xDEADBEE0u));

  VwStreamClose(cf, proc);
  VwStreamClose(nullptr, junk);
  VwStreamReadRecord(cf, junk, proc);
  VwStreamReadRecord(nullptr, nullptr, nullptr);
  VwDoSpecial(cf, junk, junk, junk, junk, proc);
  VwDoSpecial(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  VwGetSectionData(junk, proc);
  VwGetSectionData(nullptr, nullptr);
  VwSetSectionData(junk, proc);
  VwSetSectionData(nullptr, nullptr);

  EXPECT_EQ(rawOf(proc), before);
  EXPECT_EQ(file.hostCalls() + file.closes, 0u);
  EXPECT_EQ(VwCharTell(cf), 10u);
  EXPECT_EQ(wmf::vxgetc(cf), static_cast<uint8_t>(10 * 7 + 3));
}

}  // namespace
