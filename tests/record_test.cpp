// The record layer: mygetc, get_wm_token, check_end_record and skip_record,
// called directly on an instance and a character file over memory.
#include "reader/record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/instance.h"
#include "testkit/memory_file.h"

using wmt::MemoryFile;
using Bytes = std::vector<uint8_t>;

namespace {

// An instance at a record boundary over `bytes`.
struct RecordReader {
  explicit RecordReader(Bytes bytes) : file(std::move(bytes)) {
    proc = VwAllocProc();
    cf = VwBlockToChar(file.block());
    proc->save.recRemain = 0;
    proc->save.tabIndex = 0;
  }
  ~RecordReader() {
    VwCharToBlock(cf);
    VwFreeProc(proc);
  }
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  int16_t token() { return wmf::get_wm_token(cf, &type, &length, proc); }
  int16_t getc() { return wmf::mygetc(cf, proc); }
  int16_t remain() const { return proc->save.recRemain; }
  uint32_t tell() { return VwCharTell(cf); }

  // Tokens up to and including the first -1 (at most `limit`).
  std::vector<int16_t> tokens(size_t limit = 100000) {
    std::vector<int16_t> out;
    while (out.size() < limit) {
      out.push_back(token());
      if (out.back() == -1) break;
    }
    return out;
  }

  MemoryFile file;
  VwProc* proc = nullptr;
  VwCharFile* cf = nullptr;
  int16_t type = 0;
  int16_t length = 0;
};

TEST(Record, TokensOfOneRecordAndItsUnexaminedTrailer) {
  RecordReader r({0x00, 0x07, 0x41, 0x42, 0x43, 0x0D, 0x1B, 0x00, 0x05, 0x5A, 0, 0});
  EXPECT_EQ(r.token(), 65);
  EXPECT_EQ(r.token(), 66);
  EXPECT_EQ(r.token(), 67);
  // The trailer 0D 1B went with the last data byte.
  EXPECT_EQ(r.remain(), 0);
  EXPECT_EQ(r.tell(), 7u);
  EXPECT_EQ(r.token(), 0x5A);
  EXPECT_EQ(r.token(), -1);
  EXPECT_EQ(r.remain(), 0);
}

struct LengthCase {
  const char* name;
  uint8_t high, low;
  size_t dataBytes;  // what the record holds as read
};

class RecordLength : public ::testing::TestWithParam<LengthCase> {};

// The length field decides how many data bytes come before the trailer: a
// high byte above 5 counts as 0, and a length below 5 still gives one byte.
TEST_P(RecordLength, DataBytesThenTrailerThenNextRecord) {
  const LengthCase& c = GetParam();
  Bytes doc{c.high, c.low};
  for (size_t i = 0; i < c.dataBytes; ++i) doc.push_back(static_cast<uint8_t>('a' + i % 26));
  doc.insert(doc.end(), {0x0D, 0x0D});              // trailer, not examined
  doc.insert(doc.end(), {0x00, 0x05, 0x21, 0, 0});  // next record: "!"
  RecordReader r(doc);
  for (size_t i = 0; i < c.dataBytes; ++i) ASSERT_EQ(r.token(), 'a' + i % 26) << "data byte " << i;
  EXPECT_EQ(r.remain(), 0);
  EXPECT_EQ(r.tell(), 2 + c.dataBytes + 2);
  EXPECT_EQ(r.token(), 0x21);
  EXPECT_EQ(r.token(), -1);
}

INSTANTIATE_TEST_SUITE_P(Lengths, RecordLength,
                         ::testing::Values(LengthCase{"L5", 0, 5, 1}, LengthCase{"L7", 0, 7, 3},
                                           LengthCase{"high6", 6, 7, 3}, LengthCase{"high255", 255, 8, 4},
                                           LengthCase{"L1535", 5, 255, 1531}, LengthCase{"L4", 0, 4, 1},
                                           LengthCase{"L3", 0, 3, 1}, LengthCase{"L2", 0, 2, 1},
                                           LengthCase{"L1", 0, 1, 1}, LengthCase{"L0", 0, 0, 1}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Record, EscapeGivesItsLengthAndTypeAndLeavesTheParameters) {
  RecordReader r({0x00, 0x09, 0x1B, 0x03, 0x05, 0x61, 0x62, 0, 0});
  EXPECT_EQ(r.token(), 27);
  EXPECT_EQ(r.length, 3);
  EXPECT_EQ(r.type, 5);
  EXPECT_EQ(r.getc(), 97);
  EXPECT_EQ(r.getc(), 98);
  EXPECT_EQ(r.remain(), 0);
  EXPECT_EQ(r.token(), -1);
}

TEST(Record, EscapeAsTheLastByteOfTheFile) {
  RecordReader r({0x00, 0x09, 0x41, 0x1B});
  EXPECT_EQ(r.token(), 65);
  EXPECT_EQ(r.token(), 27);
  EXPECT_EQ(r.length, -1);
  EXPECT_EQ(r.type, -1);
  EXPECT_EQ(r.token(), -1);
}

TEST(Record, EndOfTheDataAtARecordBoundary) {
  RecordReader r({0x00, 0x05, 0x41, 0, 0});
  EXPECT_EQ(r.token(), 65);
  EXPECT_EQ(r.token(), -1);
  EXPECT_EQ(r.remain(), 0);
  EXPECT_EQ(r.token(), -1);
}

TEST(Record, EndOfTheDataInsideTheLengthField) {
  RecordReader r({0x00});
  EXPECT_EQ(r.token(), -1);
}

TEST(Record, EndOfTheDataInsideTheData) {
  RecordReader r({0x00, 0x0A, 0x41, 0x42});  // L = 10: 6 data bytes promised
  EXPECT_EQ(r.token(), 65);
  EXPECT_EQ(r.token(), 66);
  EXPECT_EQ(r.remain(), 6);
  EXPECT_EQ(r.token(), -1);
  EXPECT_EQ(r.remain(), 5);  // lowered by one for the call
}

struct TrailerCase {
  const char* name;
  Bytes doc;
  uint32_t tellAfter;  // one past the end: both trailer bytes were asked for
};

class EndInsideTrailer : public ::testing::TestWithParam<TrailerCase> {};

// The last data byte is lost, recRemain stays at 2 or less, and the next
// token reads no length field: it passes on the end of the data.
TEST_P(EndInsideTrailer, LastDataByteReadsAsTheEnd) {
  RecordReader r(GetParam().doc);
  EXPECT_EQ(r.token(), 65);
  EXPECT_EQ(r.token(), -1);
  EXPECT_EQ(r.remain(), 2);
  EXPECT_EQ(r.tell(), GetParam().tellAfter);
  EXPECT_EQ(r.token(), -1);
  EXPECT_NE(r.remain(), 0);
}

INSTANTIATE_TEST_SUITE_P(Trailers, EndInsideTrailer,
                         ::testing::Values(TrailerCase{"NoTrailer", {0x00, 0x06, 0x41, 0x42}, 5},
                                           TrailerCase{"HalfTrailer", {0x00, 0x06, 0x41, 0x42, 0x00}, 6}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Record, NegativeRemainderReadsNoLengthField) {
  RecordReader r({0x00, 0x05, 0x41, 0x42, 0x43, 0x44, 0x45});
  r.proc->save.recRemain = -3;
  // 00 is taken as a data byte with 05 41 as its trailer.
  EXPECT_EQ(r.token(), 0);
  EXPECT_EQ(r.remain(), 0);
  EXPECT_EQ(r.tell(), 3u);
}

TEST(Record, CallWithSmallRemainderTakesThreeBytes) {
  RecordReader r({0x61, 0x62, 0x63, 0x64});
  r.proc->save.recRemain = 1;
  EXPECT_EQ(r.getc(), 0x61);
  EXPECT_EQ(r.remain(), 0);
  EXPECT_EQ(r.tell(), 3u);
}

struct CheckCase {
  const char* name;
  int16_t remainAfterToken;
  int16_t tabIndexAfter;
};

TEST(Record, CheckEndRecordResetsTheTabCountOnlyAtARecordEnd) {
  for (const CheckCase& c : {CheckCase{"record used up", 0, 0}, CheckCase{"data left", 3, 7},
                             CheckCase{"trailer cut", 2, 7}, CheckCase{"negative", -1, 7}}) {
    RecordReader r({});
    r.proc->save.tabIndex = 7;
    r.proc->save.recRemain = c.remainAfterToken;
    wmf::check_end_record(r.proc);
    EXPECT_EQ(r.proc->save.tabIndex, c.tabIndexAfter) << c.name;
  }
}

TEST(Record, CheckEndRecordAfterTheLastToken) {
  RecordReader r({0x00, 0x06, 0x41, 0x42, 0, 0});
  r.proc->save.tabIndex = 4;
  r.token();
  wmf::check_end_record(r.proc);
  EXPECT_EQ(r.proc->save.tabIndex, 4);
  r.token();
  wmf::check_end_record(r.proc);
  EXPECT_EQ(r.proc->save.tabIndex, 0);
}

TEST(Record, SkipRecordTakesTheRestWithTheTrailer) {
  RecordReader r({0x00, 0x0A, 0x41, 0x1B, 0x01, 0x0D, 0x00, 0x05, 0xAA, 0xBB, 0x00, 0x05, 0x5A, 0, 0});
  EXPECT_EQ(r.token(), 65);
  EXPECT_EQ(r.remain(), 7);
  const uint32_t host = r.file.reads;
  wmf::skip_record(r.cf, r.proc);
  EXPECT_EQ(r.remain(), 0);
  EXPECT_EQ(r.tell(), 10u);  // the next record's length field
  EXPECT_EQ(r.file.reads, host);
  EXPECT_EQ(r.token(), 0x5A);
}

TEST(Record, SkipRecordWithNothingLeftTakesNothing) {
  for (int16_t remain : {int16_t{0}, int16_t{-2}}) {
    RecordReader r({0x41, 0x42});
    r.proc->save.recRemain = remain;
    wmf::skip_record(r.cf, r.proc);
    EXPECT_EQ(r.remain(), 0);
    EXPECT_EQ(r.tell(), 0u);
  }
}

TEST(Record, SkipRecordStopsAtTheEndOfTheData) {
  RecordReader r({0x00, 0x20, 0x41});
  r.token();
  wmf::skip_record(r.cf, r.proc);
  EXPECT_EQ(r.remain(), 0);
  EXPECT_EQ(r.token(), -1);
}

// One host byte fetch per file byte: length fields and trailers included,
// and nothing read twice.
TEST(Record, ReadsEveryByteOnce) {
  Bytes doc;
  for (int rec = 0; rec < 40; ++rec) {
    doc.insert(doc.end(), {0x00, 104});
    for (int i = 0; i < 100; ++i) doc.push_back(static_cast<uint8_t>('a' + i % 26));
    doc.insert(doc.end(), {0, 0});
  }
  RecordReader r(doc);
  const std::vector<int16_t> tokens = r.tokens();
  EXPECT_EQ(tokens.size(), 40u * 100 + 1);
  EXPECT_EQ(r.file.bytesRead, doc.size());
}

}  // namespace
