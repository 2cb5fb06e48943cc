// Information queries (VwGetInfo) and the identity table (VwWmOverlayId):
// what each id writes, byte for byte, and the table's fixed layout.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "wmfilter/wmfilter.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kBufferSize = 32;
// Two different fills: a byte equal to the answer under both was written.
constexpr uint8_t kGuards[] = {0xA5, 0x5A};

Bytes u16Bytes(uint16_t v) {
  Bytes b(2);
  std::memcpy(b.data(), &v, 2);
  return b;
}

Bytes u32Bytes(uint32_t v) {
  Bytes b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

struct InfoCase {
  uint16_t id;
  Bytes answer;  // exactly the bytes written, in native order
};

// Printed by id: gtest would otherwise dump the record's bytes, padding and
// all.
void PrintTo(const InfoCase& c, std::ostream* os) { *os << "id " << c.id; }

std::string caseName(const testing::TestParamInfo<InfoCase>& info) {
  return "Id" + std::to_string(info.param.id);
}

class InfoAnswer : public testing::TestWithParam<InfoCase> {};

TEST_P(InfoAnswer, WritesExactlyTheAnswerAndAnswersOne) {
  const InfoCase& c = GetParam();
  for (uint8_t guard : kGuards) {
    std::array<uint8_t, kBufferSize> buf;
    buf.fill(guard);
    EXPECT_EQ(VwGetInfo(buf.data(), c.id, nullptr), 1);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(c.answer.size())), c.answer);
    for (size_t i = c.answer.size(); i < kBufferSize; ++i)
      EXPECT_EQ(buf[i], guard) << "byte " << i << " written past the answer";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryId, InfoAnswer,
                         testing::Values(InfoCase{1, u16Bytes(156)}, InfoCase{2, u16Bytes(572)},
                                         InfoCase{3, u16Bytes(0)}, InfoCase{4, u16Bytes(400)},
                                         InfoCase{5, u16Bytes(440)}, InfoCase{6, u16Bytes(1)},
                                         InfoCase{7, u16Bytes(1018)}, InfoCase{10, u16Bytes(0)},
                                         InfoCase{11, u16Bytes(0)}, InfoCase{12, u32Bytes(0x12345678u)}),
                         caseName);

// Ids 8 and 9 are the build stamp: their text is the build's own, so the
// width and the form are checked rather than the value.
TEST(InfoBuildStamp, DateIsElevenCharactersAndANul) {
  for (uint8_t guard : kGuards) {
    std::array<uint8_t, kBufferSize> buf;
    buf.fill(guard);
    ASSERT_EQ(VwGetInfo(buf.data(), 8, nullptr), 1);
    EXPECT_EQ(buf[11], 0);
    for (size_t i = 12; i < kBufferSize; ++i) EXPECT_EQ(buf[i], guard) << "byte " << i;
    const std::string date(reinterpret_cast<const char*>(buf.data()), 11);

    // "Mmm dd yyyy": the day is padded with a space, as in "Oct  2 1995".
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    bool monthKnown = false;
    for (const char* m : kMonths) monthKnown = monthKnown || date.compare(0, 3, m) == 0;
    EXPECT_TRUE(monthKnown) << date;
    EXPECT_EQ(date[3], ' ') << date;
    EXPECT_TRUE(date[4] == ' ' || (date[4] >= '1' && date[4] <= '3')) << date;
    EXPECT_TRUE(date[5] >= '0' && date[5] <= '9') << date;
    const int day = (date[4] == ' ' ? 0 : date[4] - '0') * 10 + (date[5] - '0');
    EXPECT_GE(day, 1) << date;
    EXPECT_LE(day, 31) << date;
    EXPECT_EQ(date[6], ' ') << date;
    for (size_t i = 7; i < 11; ++i) EXPECT_TRUE(date[i] >= '0' && date[i] <= '9') << date;
  }
}

TEST(InfoBuildStamp, TimeIsEightCharactersAndANul) {
  for (uint8_t guard : kGuards) {
    std::array<uint8_t, kBufferSize> buf;
    buf.fill(guard);
    ASSERT_EQ(VwGetInfo(buf.data(), 9, nullptr), 1);
    EXPECT_EQ(buf[8], 0);
    for (size_t i = 9; i < kBufferSize; ++i) EXPECT_EQ(buf[i], guard) << "byte " << i;
    const std::string time(reinterpret_cast<const char*>(buf.data()), 8);

    // "hh:mm:ss", two digits each.
    for (size_t i : {0u, 1u, 3u, 4u, 6u, 7u}) EXPECT_TRUE(time[i] >= '0' && time[i] <= '9') << time;
    EXPECT_EQ(time[2], ':') << time;
    EXPECT_EQ(time[5], ':') << time;
    const auto two = [&](size_t at) { return (time[at] - '0') * 10 + (time[at + 1] - '0'); };
    EXPECT_LT(two(0), 24) << time;
    EXPECT_LT(two(3), 60) << time;
    EXPECT_LT(two(6), 60) << time;
  }
}

TEST(InfoBuildStamp, SameTextEveryTime) {
  std::array<char, kBufferSize> first{}, second{};
  for (uint16_t id : {uint16_t{8}, uint16_t{9}}) {
    VwGetInfo(first.data(), id, nullptr);
    VwGetInfo(second.data(), id, nullptr);
    EXPECT_EQ(std::string(first.data()), std::string(second.data())) << "id " << id;
  }
}

// Any id outside 1 to 12 answers 0 and leaves the buffer alone. 257 and 268
// are 1 and 12 plus 256: an id cut to 8 bits would answer them.
TEST(InfoBadId, AnswersZeroAndWritesNothing) {
  for (uint16_t id : std::initializer_list<uint16_t>{0, 13, 14, 256, 257, 268, 0x7FFF, 0x8000, 0xFFFF}) {
    for (uint8_t guard : kGuards) {
      std::array<uint8_t, kBufferSize> buf;
      buf.fill(guard);
      EXPECT_EQ(VwGetInfo(buf.data(), id, nullptr), 0) << "id " << id;
      for (size_t i = 0; i < kBufferSize; ++i) EXPECT_EQ(buf[i], guard) << "id " << id << " byte " << i;
    }
  }
}

TEST(InfoAnswers, AgreeWithTheRecordsTheyDescribe) {
  uint16_t value = 0;
  VwGetInfo(&value, 1, nullptr);
  EXPECT_EQ(value, VW_SAVE_DATA_BYTES);
  VwGetInfo(&value, 5, nullptr);
  EXPECT_EQ(value, sizeof VwWmOverlayId);
  VwGetInfo(&value, 7, nullptr);
  EXPECT_EQ(value, static_cast<uint16_t>(VwWmOverlayId[0].overlayId));
}

// ---------------------------------------------------------------- identity

static_assert(sizeof(VwOverlayIdEntry) == 44);
static_assert(offsetof(VwOverlayIdEntry, overlayId) == 0);
static_assert(offsetof(VwOverlayIdEntry, fileType) == 2);
static_assert(offsetof(VwOverlayIdEntry, typeName) == 3);
static_assert(sizeof(VwOverlayIdEntry::typeName) == 41);
static_assert(sizeof VwWmOverlayId == 440);

// The host may read the table as raw bytes, so it is checked as raw bytes.
TEST(OverlayId, BytesAreTheIdentityThenZero) {
  Bytes expected(440, 0);
  const int16_t overlayId = 1018;
  std::memcpy(expected.data(), &overlayId, 2);
  expected[2] = 120;
  std::memcpy(expected.data() + 3, "WORDMARC", 8);

  const auto* raw = reinterpret_cast<const uint8_t*>(VwWmOverlayId);
  EXPECT_EQ(Bytes(raw, raw + 440), expected);
}

TEST(OverlayId, FieldsOfEntryZero) {
  EXPECT_EQ(VwWmOverlayId[0].overlayId, 1018);
  EXPECT_EQ(VwWmOverlayId[0].fileType, 120);
  EXPECT_STREQ(VwWmOverlayId[0].typeName, "WORDMARC");
}

// A host that loads the library finds the table under its name. (The
// address may differ from the one linked here, which can be a copy.)
TEST(OverlayId, IsExportedUnderItsName) {
  void* lib = dlopen(WMF_LIBRARY_PATH, RTLD_NOW);
  ASSERT_NE(lib, nullptr) << dlerror();
  const void* found = dlsym(lib, "VwWmOverlayId");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::memcmp(found, VwWmOverlayId, 440), 0);
  dlclose(lib);
}

}  // namespace
