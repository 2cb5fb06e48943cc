// A host file larger than 4 GiB: positions are 32-bit, so the data ends at
// 2^32. The buffer never reaches past it, the refill there makes no host
// call, and a read that reaches it ends instead of starting over from a
// wrapped position.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "io/char_file.h"

namespace {

constexpr uint64_t kFourGiB = uint64_t{1} << 32;

// Records of 8 bytes, one paragraph each: 00 08 'A' 'B' 'C' 13 and a
// trailer. 8 divides 2^32, so a record starts 8 * k bytes before it.
constexpr uint8_t kRecord[8] = {0, 8, 'A', 'B', 'C', 13, 0xEE, 0xFF};

// A file that claims 4 GiB + 8 KiB and makes its bytes up as they are read.
// Its offsets are 64-bit; its tell fails where a 32-bit offset cannot say
// where it stands, as a host's does.
struct HugeFile {
  VwBlockFile base;  // first, so a VwBlockFile* is a HugeFile*
  uint64_t pos = 0;
  uint64_t size = kFourGiB + 8192;
  std::vector<std::string> reads;  // "at OFFSET want N got M"
  uint32_t seeks = 0;
  uint32_t tells = 0;

  HugeFile() {
    std::memset(&base, 0, sizeof base);
    base.read = [](VwBlockFile* f, void* dest, uint32_t wanted, uint32_t* got) -> int32_t {
      HugeFile& self = of(f);
      const uint64_t n = self.pos < self.size ? std::min<uint64_t>(wanted, self.size - self.pos) : 0;
      auto* out = static_cast<uint8_t*>(dest);
      for (uint64_t i = 0; i < n; ++i) out[i] = kRecord[(self.pos + i) % 8];
      self.reads.push_back("at " + std::to_string(self.pos) + " want " + std::to_string(wanted) + " got " +
                           std::to_string(n));
      self.pos += n;
      *got = static_cast<uint32_t>(n);
      return 0;
    };
    base.seek = [](VwBlockFile* f, uint32_t whence, uint32_t offset) -> int32_t {
      HugeFile& self = of(f);
      ++self.seeks;
      if (whence == 0)
        self.pos = offset;
      else if (whence == 2)
        self.pos = self.size + offset;
      else
        self.pos += offset;
      return 0;
    };
    base.tell = [](VwBlockFile* f, uint32_t* out) -> int32_t {
      HugeFile& self = of(f);
      ++self.tells;
      if (self.pos >= kFourGiB) return -1;
      *out = static_cast<uint32_t>(self.pos);
      return 0;
    };
  }
  static HugeFile& of(VwBlockFile* f) { return *reinterpret_cast<HugeFile*>(f); }
  uint32_t hostCalls() const { return static_cast<uint32_t>(reads.size()) + seeks + tells; }
};

uint8_t byteAt(uint64_t pos) { return kRecord[pos % 8]; }

struct CharFile {
  HugeFile file;
  VwCharFile* cf = VwBlockToChar(&file.base);
  ~CharFile() { VwCharToBlock(cf); }
};

TEST(PositionLimit, TheLastBytesBefore4GiBAreReadAndTheDataEndsThere) {
  CharFile f;
  const uint32_t start = static_cast<uint32_t>(kFourGiB - 3000);
  ASSERT_EQ(VwCharSeek(f.cf, start, 0), 0);
  for (uint64_t pos = start; pos < kFourGiB; ++pos) {
    ASSERT_EQ(wmf::vxgetc(f.cf), byteAt(pos)) << "at " << pos;
  }
  // The second refill asks only for what lies below 2^32.
  EXPECT_EQ(f.file.reads,
            (std::vector<std::string>{"at " + std::to_string(start) + " want 2048 got 2048",
                                      "at " + std::to_string(start + 2048) + " want 952 got 952"}));
  EXPECT_EQ(VwCharTell(f.cf), 0xFFFFFFFFu) << "the position must not wrap to 0";

  const uint32_t callsAtTheEnd = f.file.hostCalls();
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(wmf::vxgetc(f.cf), -1);
  EXPECT_EQ(f.file.hostCalls(), callsAtTheEnd) << "a fetch past the end asked the host again";
  EXPECT_EQ(VwCharTell(f.cf), 0xFFFFFFFFu);

  // The last buffer still serves a step back into it.
  ASSERT_EQ(VwCharSeek(f.cf, static_cast<uint32_t>(kFourGiB - 10), 0), 0);
  EXPECT_EQ(wmf::vxgetc(f.cf), byteAt(kFourGiB - 10));
  EXPECT_EQ(f.file.hostCalls(), callsAtTheEnd);
}

TEST(PositionLimit, ARefillFromTheLastBufferPositionReadsAWholeBuffer) {
  CharFile f;
  const uint32_t start = static_cast<uint32_t>(kFourGiB - 2048);
  ASSERT_EQ(VwCharSeek(f.cf, start, 0), 0);
  for (int i = 0; i < 2048; ++i) ASSERT_EQ(wmf::vxgetc(f.cf), byteAt(start + i));
  EXPECT_EQ(wmf::vxgetc(f.cf), -1);
  EXPECT_EQ(f.file.reads, std::vector<std::string>{"at " + std::to_string(start) + " want 2048 got 2048"});
}

// The read that used to go on for ever: from a restart point near the end,
// the host answers 0 at every break but the second end of the data.
struct ReadHost {
  uint32_t paragraphs = 0;
  uint32_t ends = 0;
  std::string text;
};
ReadHost host;

int32_t onChar(int32_t ch, uint32_t, uint32_t) {
  host.text += static_cast<char>(ch);
  return 0;
}
int32_t onBreak(int32_t type, int32_t, uint32_t, uint32_t) {
  if (type == VW_BREAK_PARAGRAPH) ++host.paragraphs;
  if (type == VW_BREAK_END) ++host.ends;
  return host.ends == 2 ? 1 : 0;
}

TEST(PositionLimit, AReadThatReaches4GiBEndsThere) {
  HugeFile file;
  VwProc* proc = VwAllocProc();
  ASSERT_NE(proc, nullptr);
  VwCharFile* cf = nullptr;
  VwLocalUp(&file.base, &cf, proc);
  VwSetSoRtn(VW_SO_CHAR, reinterpret_cast<VwSoRtn>(onChar), proc);
  VwSetSoRtn(VW_SO_BREAK, reinterpret_cast<VwSoRtn>(onBreak), proc);
  host = ReadHost{};

  std::vector<uint8_t> state(VW_SAVE_DATA_BYTES, 0);
  const uint32_t restart = static_cast<uint32_t>(kFourGiB - 10 * 8);
  std::memcpy(state.data(), &restart, sizeof restart);  // streamPos, at offset 0
  VwSetData(state.data(), proc);
  ASSERT_EQ(VwStreamSeek(cf, proc), 0);
  EXPECT_EQ(VwStreamRead(cf, proc), 0);

  EXPECT_EQ(host.paragraphs, 10u);
  EXPECT_EQ(host.text, "ABCABCABCABCABCABCABCABCABCABC");
  EXPECT_EQ(host.ends, 2u);
  EXPECT_EQ(file.reads, std::vector<std::string>{"at " + std::to_string(restart) + " want 80 got 80"});

  VwBlockFile* back = nullptr;
  VwLocalDown(cf, &back, proc);
  VwFreeProc(proc);
}

}  // namespace
