// The decimal tab look-ahead keeps what it found with the file. Where the
// data ended, what it found ends too: a later look-ahead over the same
// bytes reads on from there, so a file that grew in between gives it the
// tabs that were added.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "testkit/memory_file.h"
#include "writer/doc_builder.h"

namespace {

int32_t answerAtTheEnd(int32_t type, int32_t, uint32_t, uint32_t) { return type == VW_BREAK_END ? 1 : 0; }

TEST(LookAheadMemo, ALookAheadThatMetTheEndOfTheDataReadsOnWhenTheFileGrew) {
  // A decimal tab, a line break, and a decimal tab as the record's last
  // data byte: its look-ahead passes the trailer and meets the end of the
  // data, where the file grows by a record 00 08 | 09 09 08 13 | trailer.
  // The length's low byte 8 is a tab to the look-ahead like any other.
  wmwriter::DocBuilder d;
  d.format(wmwriter::Format().tabs({2, 4, 6, 8, 10}).alignChars({'.', '.', '.', '.', '.'}));
  d.decimalTab().lineEnd().decimalTab().record();
  wmt::MemoryFile file(d.build());
  const std::vector<uint8_t> added = {0, 8, 9, 9, 8, 13, 0, 0};
  // The file grows at the first read that finds no data.
  bool grown = false;
  uint64_t bytesBefore = 0;
  file.afterRead = [&](wmt::MemoryFile& f) {
    if (!grown && f.bytesRead == bytesBefore) {
      f.data.insert(f.data.end(), added.begin(), added.end());
      grown = true;
    }
    bytesBefore = f.bytesRead;
  };

  VwProc* proc = VwAllocProc();
  VwCharFile* cf = nullptr;
  VwLocalUp(file.block(), &cf, proc);
  VwSetSoRtn(VW_SO_BREAK, reinterpret_cast<VwSoRtn>(answerAtTheEnd), proc);
  VwFileInfo info{};
  ASSERT_EQ(VwStreamOpen(cf, 0, 0, &info, proc), 0);
  ASSERT_FALSE(grown) << "the open found the format record before the end";
  VwStreamRead(cf, proc);
  ASSERT_TRUE(grown);

  // Stops 0 and 1 from the first line; 0 again, then 1 (the length byte)
  // and 4 from the second look-ahead, which reached into the added record.
  uint8_t state[VW_SAVE_DATA_BYTES];
  VwGetData(state, proc);
  EXPECT_EQ(state[140], 0x13) << "decimal tab marks of stops 0 to 7";
  for (int i = 141; i < 153; ++i) EXPECT_EQ(state[i], 0) << i;

  VwBlockFile* back = nullptr;
  VwLocalDown(cf, &back, proc);
  VwFreeProc(proc);
}

}  // namespace
