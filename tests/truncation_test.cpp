// Every seed document cut at every length, and with its last record's
// length field given every value: each is opened and read through. Every
// run ends, every output call stays within its documented arguments, and
// the open finds the format record exactly when its type byte survived.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "testkit/hostile_documents.h"
#include "testkit/output_checks.h"
#include "testkit/test_host.h"

using namespace wmt;

namespace {

constexpr int kMaxReads = 5000;

// The format record's position: the u32 at offset 4 of the state block.
uint32_t fmtRecPosOf(const RestartPoint& point) {
  uint32_t pos = 0;
  std::memcpy(&pos, point.data() + 4, sizeof pos);
  return pos;
}

struct Outcome {
  int32_t openResult = 0;
  uint32_t fmtRecPos = 0;
  bool ended = false;
  uint64_t calls = 0;
  std::string firstBad;
};

int32_t stopAlways(hostile::Checker&, int32_t) { return 1; }

// Opens and reads to the end of the data; with `stopAtEveryBreak` the break
// routine answers 1 at paragraph ends too.
Outcome readThrough(const Bytes& doc, bool stopAtEveryBreak) {
  MemoryFile file(doc);
  VwProc* proc = VwAllocProc();
  VwCharFile* cf = nullptr;
  VwLocalUp(file.block(), &cf, proc);
  hostile::Checker checker;
  if (stopAtEveryBreak) checker.answer = stopAlways;
  checker.attach(proc);
  VwFileInfo info{};
  Outcome out;
  out.openResult = VwStreamOpen(cf, 0, 0, &info, proc);
  if (out.openResult == 0) {
    out.fmtRecPos = fmtRecPosOf(stateOf(proc));
    for (int i = 0; i < kMaxReads && !out.ended; ++i) {
      checker.lastBreak = 0;
      EXPECT_EQ(VwStreamRead(cf, proc), 0);
      out.ended = checker.lastBreak == VW_BREAK_END;
    }
  }
  out.calls = checker.calls;
  out.firstBad = checker.firstBad;
  VwBlockFile* back = nullptr;
  VwLocalDown(cf, &back, proc);
  VwFreeProc(proc);
  return out;
}

void expectSound(const Outcome& out, const std::string& what) {
  EXPECT_TRUE(out.openResult == 0 || out.openResult == -1) << what;
  EXPECT_EQ(out.firstBad, "") << what;
  if (out.openResult == 0) {
    EXPECT_TRUE(out.ended) << what << ": reading did not reach the end of the data";
  } else {
    EXPECT_EQ(out.calls, 0u) << what << ": a failed open made output calls";
  }
}

// Offset of the last record's length field, walking the records as the
// record layer reads them (a high byte above 5 is 0, a length below 5 is 5).
size_t lastRecordOffset(const Bytes& doc) {
  size_t at = 0;
  size_t last = 0;
  while (at + 1 < doc.size()) {
    last = at;
    const unsigned high = doc[at] > 5 ? 0 : doc[at];
    const size_t length = std::max<size_t>(5, high * 256u + doc[at + 1]);
    at += length;
  }
  return last;
}

class Truncation : public ::testing::TestWithParam<bool> {};

TEST_P(Truncation, EveryCutOfEveryDocument) {
  for (const hostile::NamedDocument& doc : hostile::seedDocuments()) {
    const Outcome full = readThrough(doc.bytes, GetParam());
    for (size_t cut = 0; cut <= doc.bytes.size(); ++cut) {
      const std::string what = doc.name + " cut at " + std::to_string(cut);
      const Bytes part(doc.bytes.begin(), doc.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      const Outcome out = readThrough(part, GetParam());
      expectSound(out, what);
      // The open finds the format record once the byte after its type byte
      // (and the trailer, when the type byte ends its record) is there.
      const bool found = full.openResult == 0 && cut >= full.fmtRecPos + 5;
      EXPECT_EQ(out.openResult, found ? 0 : -1) << what;
      if (found) {
        EXPECT_EQ(out.fmtRecPos, full.fmtRecPos) << what;
      }
      if (cut == doc.bytes.size()) {
        EXPECT_EQ(out.calls, full.calls) << what;
      }
    }
  }
}

TEST_P(Truncation, LastRecordLengthFieldLying) {
  for (const hostile::NamedDocument& doc : hostile::seedDocuments()) {
    const size_t at = lastRecordOffset(doc.bytes);
    ASSERT_LT(at + 1, doc.bytes.size()) << doc.name;
    for (unsigned high = 0; high <= 6; ++high) {
      for (unsigned low = 0; low <= 255; ++low) {
        Bytes lying = doc.bytes;
        lying[at] = static_cast<uint8_t>(high);
        lying[at + 1] = static_cast<uint8_t>(low);
        expectSound(readThrough(lying, GetParam()),
                    doc.name + " with last length field " + std::to_string(high) + " " + std::to_string(low));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Breaks, Truncation, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "StopAtEveryBreak" : "StopAtEnd";
                         });

}  // namespace
