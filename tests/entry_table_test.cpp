// The entry-point table VwGetRtns fills: every slot against the exported
// function it must hold, the two null slots, and slot 18, which is written
// only for a host number of 19 or more and never past.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "wmfilter/wmfilter.h"

namespace {

static_assert(sizeof(VwRtns) == 19 * sizeof(void*));
static_assert(offsetof(VwRtns, GetInfo) == 5 * sizeof(void*));
static_assert(offsetof(VwRtns, StreamClose) == 14 * sizeof(void*));
static_assert(offsetof(VwRtns, StreamReadRecord) == 17 * sizeof(void*));
static_assert(offsetof(VwRtns, DoSpecial) == 18 * sizeof(void*));

constexpr size_t kSlot = sizeof(void*);
constexpr uint8_t kGuard = 0xA7;

template <typename Fn>
std::vector<uint8_t> bytesOf(Fn* fn) {
  std::vector<uint8_t> b(kSlot);
  std::memcpy(b.data(), &fn, kSlot);
  return b;
}

// What slots 0 to 18 must hold, as raw pointer bytes.
std::vector<std::vector<uint8_t>> expectedSlots() {
  return {bytesOf(VwStreamOpen),
          bytesOf(VwStreamSection),
          bytesOf(VwStreamRead),
          bytesOf(VwStreamTell),
          bytesOf(VwStreamSeek),
          bytesOf(VwGetInfo),
          bytesOf(VwGetData),
          bytesOf(VwSetData),
          bytesOf(VwLocalUp),
          bytesOf(VwLocalDown),
          bytesOf(VwAllocProc),
          bytesOf(VwFreeProc),
          bytesOf(VwSetUser),
          bytesOf(VwSetSoRtn),
          bytesOf(VwStreamClose),
          std::vector<uint8_t>(kSlot, 0),
          std::vector<uint8_t>(kSlot, 0),
          bytesOf(VwStreamReadRecord),
          bytesOf(VwDoSpecial)};
}

// A host's table of `slots` slots with guard bytes after it, filled with
// guard bytes, as raw memory.
struct HostTable {
  explicit HostTable(size_t slots) : count(slots), bytes(slots * kSlot + 64, kGuard) {}
  VwRtns* table() { return reinterpret_cast<VwRtns*>(bytes.data()); }
  std::vector<uint8_t> slot(size_t i) const {
    return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(i * kSlot),
                                bytes.begin() + static_cast<std::ptrdiff_t>((i + 1) * kSlot));
  }
  bool untouchedFrom(size_t slotIndex) const {
    for (size_t i = slotIndex * kSlot; i < bytes.size(); ++i)
      if (bytes[i] != kGuard) return false;
    return true;
  }
  size_t count;
  std::vector<uint8_t> bytes;  // vector storage is aligned for a pointer
};

struct HostNumberCase {
  uint16_t hostNumber;
  bool writesSlot18;
};

void PrintTo(const HostNumberCase& c, std::ostream* os) { *os << "host number " << c.hostNumber; }

class EntryTable : public testing::TestWithParam<HostNumberCase> {};

TEST_P(EntryTable, FillsSlotsZeroToSeventeenAndSlot18ByHostNumber) {
  const HostNumberCase c = GetParam();
  HostTable host(19);
  VwGetRtns(host.table(), c.hostNumber);
  const auto expected = expectedSlots();
  for (size_t i = 0; i < 18; ++i) EXPECT_EQ(host.slot(i), expected[i]) << "slot " << i;
  if (c.writesSlot18) {
    EXPECT_EQ(host.slot(18), expected[18]);
    EXPECT_TRUE(host.untouchedFrom(19)) << "written past slot 18";
  } else {
    EXPECT_TRUE(host.untouchedFrom(18)) << "slot 18 or beyond written";
  }
}

// 274 and 275 are 18 and 19 plus 256: a number cut to 8 bits would decide
// slot 18 wrongly for 274.
INSTANTIATE_TEST_SUITE_P(HostNumbers, EntryTable,
                         testing::Values(HostNumberCase{0, false}, HostNumberCase{1, false},
                                         HostNumberCase{17, false}, HostNumberCase{18, false},
                                         HostNumberCase{19, true}, HostNumberCase{20, true},
                                         HostNumberCase{255, true}, HostNumberCase{256, true},
                                         HostNumberCase{274, true}, HostNumberCase{275, true},
                                         HostNumberCase{0x8000, true}, HostNumberCase{65535, true}),
                         [](const testing::TestParamInfo<HostNumberCase>& p) {
                           return "Host" + std::to_string(p.param.hostNumber);
                         });

TEST(EntryTableSlots, FifteenAndSixteenAreNullAfterEveryCall) {
  for (uint16_t number : {uint16_t{0}, uint16_t{18}, uint16_t{19}, uint16_t{65535}}) {
    VwRtns rtns;
    std::memset(&rtns, kGuard, sizeof rtns);
    VwGetRtns(&rtns, number);
    EXPECT_EQ(rtns.reserved15, nullptr) << number;
    EXPECT_EQ(rtns.reserved16, nullptr) << number;
  }
}

// An older host's table ends after slot 17; nothing past it is written.
TEST(EntryTableSlots, TableOfEighteenSlotsIsNotWrittenPast) {
  struct ShortTable {
    void* slots[18];
    unsigned char guard[32];
  } shortTable;
  std::memset(&shortTable, kGuard, sizeof shortTable);
  VwGetRtns(reinterpret_cast<VwRtns*>(&shortTable), 18);
  for (unsigned char b : shortTable.guard) EXPECT_EQ(b, kGuard);
  const auto expected = expectedSlots();
  for (size_t i = 0; i < 18; ++i) {
    std::vector<uint8_t> got(kSlot);
    std::memcpy(got.data(), &shortTable.slots[i], kSlot);
    EXPECT_EQ(got, expected[i]) << "slot " << i;
  }
}

TEST(EntryTableSlots, RewritesATableThatAlreadyHoldsOtherValues) {
  VwRtns rtns;
  VwGetRtns(&rtns, 19);
  VwRtns again;
  std::memset(&again, 0, sizeof again);
  VwGetRtns(&again, 19);
  EXPECT_EQ(std::memcmp(&rtns, &again, sizeof rtns), 0);
}

// The table's entries work as the functions themselves do.
TEST(EntryTableSlots, EntriesCanBeCalled) {
  VwRtns rtns;
  VwGetRtns(&rtns, 19);
  uint16_t answer = 0;
  EXPECT_EQ(rtns.GetInfo(&answer, 1, nullptr), 1);
  EXPECT_EQ(answer, 156);
  VwProc* proc = rtns.AllocProc();
  ASSERT_NE(proc, nullptr);
  rtns.FreeProc(proc);
}

}  // namespace
