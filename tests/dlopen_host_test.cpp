// A host as a viewer is one: it loads the built library with dlopen, fills
// its entry-point table with VwGetRtns and makes every later call through
// the table, reading a document in chunks with restart points.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "tests/support/read_helpers.h"

using namespace wmt;

namespace {

using GetRtnsFn = void (*)(VwRtns*, uint16_t);

class LoadedFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(WMF_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    getRtns_ = reinterpret_cast<GetRtnsFn>(dlsym(handle_, "VwGetRtns"));
    ASSERT_NE(getRtns_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (handle_ != nullptr) dlclose(handle_);
  }

  void* handle_ = nullptr;
  GetRtnsFn getRtns_ = nullptr;
};

Bytes sampleDocument() {
  DocBuilder d;
  d.format(Format().tabs({5, 10, 20}).alignChars({'.', ',', '.'}).margins({3, 60}).lineSpacing(1));
  d.text("Title").paragraphEnd();
  d.attr4On().text("Total").decimalTab().text("12.50").tab().decimalTab().text("3,5").paragraphEnd();
  d.paraMode().indent(2).text("indented").paragraphEnd(false).charAttrs(0x40, 'x').paragraphEnd();
  d.armSoftEnd();
  d.text("soft").softEnd().attr4Off().number(0xFFFF).shifted(2, "lo").paragraphEnd();
  d.format(Format().tabs({8}));
  d.text("end");
  return d.build();
}

TEST_F(LoadedFilter, TableSlotsAsTheHostNumberSays) {
  VwRtns rtns;
  std::memset(&rtns, 0xA5, sizeof rtns);
  const auto untouched = rtns.DoSpecial;
  getRtns_(&rtns, 18);
  EXPECT_EQ(rtns.reserved15, nullptr);
  EXPECT_EQ(rtns.reserved16, nullptr);
  EXPECT_EQ(rtns.DoSpecial, untouched);
  EXPECT_EQ(reinterpret_cast<void*>(rtns.StreamRead), dlsym(handle_, "VwStreamRead"));
  EXPECT_EQ(reinterpret_cast<void*>(rtns.StreamReadRecord), dlsym(handle_, "VwStreamReadRecord"));
  for (uint16_t number : {uint16_t{19}, uint16_t{65535}}) {
    std::memset(&rtns, 0xA5, sizeof rtns);
    getRtns_(&rtns, number);
    EXPECT_EQ(reinterpret_cast<void*>(rtns.DoSpecial), dlsym(handle_, "VwDoSpecial")) << number;
    EXPECT_EQ(rtns.reserved15, nullptr);
  }
}

// The whole calling sequence through the table: info, instance, file,
// routines, open, section, reads in chunks with restart points, restores in
// another order, and the end.
TEST_F(LoadedFilter, WholeCallingSequenceThroughTheTable) {
  VwRtns rtns{};
  getRtns_(&rtns, VW_RTNS_SLOTS);

  uint16_t blockSize = 0;
  ASSERT_EQ(rtns.GetInfo(&blockSize, 1, nullptr), 1);
  ASSERT_EQ(blockSize, VW_SAVE_DATA_BYTES);

  const Bytes doc = sampleDocument();
  MemoryFile file(doc);
  VwProc* proc = rtns.AllocProc();
  ASSERT_NE(proc, nullptr);
  VwCharFile* cf = nullptr;
  rtns.LocalUp(file.block(), &cf, proc);
  ASSERT_NE(cf, nullptr);
  Recorder rec;
  rec.attach(proc, rtns.SetSoRtn, rtns.SetUser);
  rec.onBreak = Recorder::stopAlways();

  VwFileInfo info{};
  ASSERT_EQ(rtns.StreamOpen(cf, 0, 0, &info, proc), 0);
  EXPECT_EQ(info.fileType, 120);
  EXPECT_STREQ(info.typeName, "WORDMARC");
  EXPECT_EQ(rtns.StreamSection(cf, proc), 0);
  EXPECT_EQ(rec.calls, Calls{SoSection(0)});
  rec.calls.clear();

  // Read chunk by chunk, with a restart point before each.
  std::vector<std::array<uint8_t, VW_SAVE_DATA_BYTES>> points;
  std::vector<Calls> chunks;
  for (int guard = 0; guard < 100; ++guard) {
    std::array<uint8_t, VW_SAVE_DATA_BYTES> point{};
    EXPECT_EQ(rtns.StreamTell(cf, proc), 0);
    rtns.GetData(point.data(), proc);
    points.push_back(point);
    rec.calls.clear();
    EXPECT_EQ(rtns.StreamRead(cf, proc), 0);
    chunks.push_back(rec.calls);
    if (rec.calls.back() == SoBreak(2, 0)) break;
  }
  ASSERT_EQ(chunks.size(), 7u);

  // The same reading as a host linked with the library makes.
  TestHost linked(doc);
  ASSERT_EQ(linked.open(), 0);
  linked.rec.onBreak = Recorder::stopAlways();
  for (const Calls& chunk : chunks) EXPECT_EQ(linked.read(), chunk);

  // Restore every point, last first, and read its chunk again.
  for (size_t i = points.size(); i-- > 0;) {
    rtns.SetData(points[i].data(), proc);
    ASSERT_EQ(rtns.StreamSeek(cf, proc), 0);
    rec.calls.clear();
    EXPECT_EQ(rtns.StreamRead(cf, proc), 0);
    EXPECT_EQ(rec.calls, chunks[i]) << "chunk " << i;
  }

  rtns.StreamClose(cf, proc);
  VwBlockFile* back = nullptr;
  rtns.LocalDown(cf, &back, proc);
  EXPECT_EQ(back, file.block());
  EXPECT_EQ(file.closes, 0u) << "the host's file comes back open";
  rtns.FreeProc(proc);
}

// Two instances from one loaded library read independently.
TEST_F(LoadedFilter, InstancesAreIndependent) {
  VwRtns rtns{};
  getRtns_(&rtns, VW_RTNS_SLOTS);
  const Bytes doc = sampleDocument();
  MemoryFile fileA(doc), fileB(doc);
  VwProc* a = rtns.AllocProc();
  VwProc* b = rtns.AllocProc();
  VwCharFile* cfA = nullptr;
  VwCharFile* cfB = nullptr;
  rtns.LocalUp(fileA.block(), &cfA, a);
  rtns.LocalUp(fileB.block(), &cfB, b);
  Recorder recA, recB;
  recA.attach(a, rtns.SetSoRtn, rtns.SetUser);
  recB.attach(b, rtns.SetSoRtn, rtns.SetUser);
  recA.onBreak = Recorder::stopAlways();
  recB.onBreak = Recorder::stopAlways();
  VwFileInfo info{};
  ASSERT_EQ(rtns.StreamOpen(cfA, 0, 0, &info, a), 0);
  ASSERT_EQ(rtns.StreamOpen(cfB, 0, 0, &info, b), 0);
  for (int i = 0; i < 6; ++i) {
    rtns.StreamRead(cfA, a);
    if (i % 2 == 0) rtns.StreamRead(cfB, b);
  }
  for (int i = 0; i < 3; ++i) rtns.StreamRead(cfB, b);
  EXPECT_EQ(recA.calls, recB.calls);
  VwBlockFile* back = nullptr;
  rtns.LocalDown(cfA, &back, a);
  rtns.LocalDown(cfB, &back, b);
  rtns.FreeProc(a);
  rtns.FreeProc(b);
}

}  // namespace
