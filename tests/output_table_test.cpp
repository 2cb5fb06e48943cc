// The output routine table: which slot each id fills, what VwLocalUp resets,
// and that every output call carries the user words last, read at the
// moment of the call. Slots are read from the instance's raw bytes at the
// offset VwGetInfo id 2 reports, as a host would find them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "filter/output_routines.h"
#include "host/calls/output_adapter.h"
#include "testkit/memory_file.h"
#include "testkit/recorder.h"
#include "writer/doc_builder.h"

// This definition takes the place of the library's SODummy: the library
// refers to it by its exported name, as a host's dynamic linker resolves it.
// It counts calls, so a test can see that a slot holding SODummy is skipped.
namespace {
int g_dummyCalls = 0;
}
extern "C" int32_t SODummy(void) {
  ++g_dummyCalls;
  return 0;
}

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kSlots = 65;

size_t tableOffset() {
  uint16_t offset = 0;
  VwGetInfo(&offset, 2, nullptr);
  return offset;
}

// The record: the routine table, then user1 and user2, then 4 reserved bytes.
size_t userOffset() { return tableOffset() + kSlots * sizeof(VwSoRtn); }
size_t procBytes() { return userOffset() + 8 + 4; }

const uint8_t* raw(const VwProc* proc) { return reinterpret_cast<const uint8_t*>(proc); }

VwSoRtn slot(const VwProc* proc, int index) {
  VwSoRtn rtn;
  std::memcpy(&rtn, raw(proc) + tableOffset() + static_cast<size_t>(index) * sizeof rtn, sizeof rtn);
  return rtn;
}

uint32_t userWord(const VwProc* proc, int which) {
  uint32_t word;
  std::memcpy(&word, raw(proc) + userOffset() + 4 * static_cast<size_t>(which), sizeof word);
  return word;
}

Bytes snapshot(const VwProc* proc) { return Bytes(raw(proc), raw(proc) + procBytes()); }

VwSoRtn dummy() { return reinterpret_cast<VwSoRtn>(&SODummy); }

int32_t marker() { return 7; }
int32_t otherMarker() { return 8; }
VwSoRtn markerRtn() { return reinterpret_cast<VwSoRtn>(&marker); }
VwSoRtn otherMarkerRtn() { return reinterpret_cast<VwSoRtn>(&otherMarker); }

// An instance over an empty file, its bytes scrambled first so that a slot
// VwLocalUp missed would show.
class OutputTable : public testing::Test {
 protected:
  void SetUp() override {
    proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    std::memset(proc, 0xCD, procBytes());
    VwLocalUp(file.block(), &cf, proc);
    ASSERT_NE(cf, nullptr);
    g_dummyCalls = 0;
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

TEST_F(OutputTable, InterposedDummyIsTheOneInTheSlots) {
  // Every later test relies on the library storing this file's SODummy.
  ASSERT_EQ(slot(proc, 0), dummy());
}

TEST_F(OutputTable, LocalUpPointsAllSlotsAtDummyAndLeavesTheRestAlone) {
  for (int i = 0; i < kSlots; ++i) EXPECT_EQ(slot(proc, i), dummy()) << "slot " << i;
  // The state block and the user words are not touched (they still hold
  // the scrambled bytes).
  const Bytes bytes = snapshot(proc);
  for (size_t i = 0; i < VW_SAVE_DATA_BYTES; ++i) EXPECT_EQ(bytes[i], 0xCD) << "state byte " << i;
  EXPECT_EQ(userWord(proc, 0), 0xCDCDCDCDu);
  EXPECT_EQ(userWord(proc, 1), 0xCDCDCDCDu);
}

int expectedSlotOf(int id) {
  switch (id) {
    case 14: return 15;
    case 15: return 13;
    case 16: return 14;
    default: return id - 1;
  }
}

TEST_F(OutputTable, EachIdFillsItsOwnSlotOnly) {
  for (int id = 1; id <= kSlots; ++id) {
    VwBlockFile* back = nullptr;
    VwLocalDown(cf, &back, proc);
    VwLocalUp(file.block(), &cf, proc);
    const Bytes before = snapshot(proc);
    VwSetSoRtn(static_cast<int16_t>(id), markerRtn(), proc);
    const Bytes after = snapshot(proc);
    const size_t first = tableOffset() + static_cast<size_t>(expectedSlotOf(id)) * sizeof(VwSoRtn);
    for (size_t i = 0; i < after.size(); ++i) {
      if (i < first || i >= first + sizeof(VwSoRtn)) {
        ASSERT_EQ(after[i], before[i]) << "id " << id << " changed byte " << i;
      }
    }
    EXPECT_EQ(slot(proc, expectedSlotOf(id)), markerRtn()) << "id " << id;
  }
}

TEST_F(OutputTable, IdsFourteenToSixteenSitOutOfOrder) {
  struct Case {
    int16_t id;
    int slotIndex;
  };
  for (Case c : {Case{13, 12}, Case{14, 15}, Case{15, 13}, Case{16, 14}, Case{17, 16}}) {
    VwSetSoRtn(c.id, markerRtn(), proc);
    EXPECT_EQ(slot(proc, c.slotIndex), markerRtn()) << "id " << c.id;
    VwSetSoRtn(c.id, nullptr, proc);
  }
}

TEST_F(OutputTable, IdsOutsideOneToSixtyFiveChangeNothing) {
  VwSetUser(11, 22, proc);
  const Bytes before = snapshot(proc);
  for (int16_t id : {int16_t{0}, int16_t{66}, int16_t{-1}, int16_t{-65}, int16_t{INT16_MIN},
                     int16_t{INT16_MAX}, int16_t{256 + 1}, int16_t{256 + 65}}) {
    VwSetSoRtn(id, markerRtn(), proc);
    EXPECT_EQ(snapshot(proc), before) << "id " << id;
    VwSetSoRtn(id, nullptr, proc);
    EXPECT_EQ(snapshot(proc), before) << "id " << id << ", null routine";
  }
}

TEST_F(OutputTable, NullRoutineStoresDummy) {
  VwSetSoRtn(VW_SO_BREAK, wmt::Recorder::routineFor(VW_SO_BREAK), proc);
  ASSERT_NE(slot(proc, 12), dummy());
  VwSetSoRtn(VW_SO_BREAK, nullptr, proc);
  EXPECT_EQ(slot(proc, 12), dummy());
  VwSetSoRtn(14, markerRtn(), proc);
  VwSetSoRtn(14, nullptr, proc);
  EXPECT_EQ(slot(proc, 15), dummy());
}

TEST_F(OutputTable, LastRegistrationWins) {
  VwSetSoRtn(VW_SO_CHAR, markerRtn(), proc);
  VwSetSoRtn(VW_SO_CHAR, otherMarkerRtn(), proc);
  EXPECT_EQ(slot(proc, 0), otherMarkerRtn());
}

TEST_F(OutputTable, SetUserStoresBothWordsAndNothingElse) {
  const Bytes before = snapshot(proc);
  VwSetUser(0x11223344u, 0xA5B6C7D8u, proc);
  EXPECT_EQ(userWord(proc, 0), 0x11223344u);
  EXPECT_EQ(userWord(proc, 1), 0xA5B6C7D8u);
  const Bytes after = snapshot(proc);
  for (size_t i = 0; i < after.size(); ++i) {
    if (i < userOffset() || i >= userOffset() + 8) {
      EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
}

TEST_F(OutputTable, LocalUpAgainResetsEverySlotButKeepsUserWords) {
  for (int16_t id = 1; id <= kSlots; ++id) VwSetSoRtn(id, markerRtn(), proc);
  VwSetUser(5, 6, proc);
  VwBlockFile* back = nullptr;
  VwLocalDown(cf, &back, proc);
  VwLocalUp(file.block(), &cf, proc);
  for (int i = 0; i < kSlots; ++i) EXPECT_EQ(slot(proc, i), dummy()) << "slot " << i;
  EXPECT_EQ(userWord(proc, 0), 5u);
  EXPECT_EQ(userWord(proc, 1), 6u);
}

// ---------------------------------------------------------------- calls

using wmhost::Call;
using namespace wmhost::calls;

// Every call as it came, with the user words it carried.
struct SeenCall {
  Call call;
  uint32_t user1 = 0;
  uint32_t user2 = 0;
  bool elsewhere = false;  // through seeCharElsewhere
};

// What the routines saw. They are the adapter's over this one object, which
// is told the user words of each call before it gets the call.
struct Seen {
  std::vector<SeenCall> calls;
  VwProc* proc = nullptr;
  std::function<void(const Call&)> onEach;
  uint32_t user1 = 0, user2 = 0;  // of the call in progress

  void noteWords(uint32_t u1, uint32_t u2) {
    user1 = u1;
    user2 = u2;
  }
  int32_t onCall(const Call& call);
};
Seen g_seen;
int32_t g_breakAnswer = 0;

int32_t Seen::onCall(const Call& call) {
  calls.push_back({call, user1, user2});
  if (onEach) onEach(call);
  if (call.routine != VW_SO_BREAK) return 0;
  return call.args[0] == VW_BREAK_END ? 1 : g_breakAnswer;
}

using SeenRoutines = wmhost::OutputRoutines<Seen, wmhost::FixedTarget<g_seen>>;

int32_t seeCharElsewhere(int32_t ch, uint32_t u1, uint32_t u2) {
  g_seen.calls.push_back({SoChar(ch), u1, u2, true});
  return 0;
}

void registerAll(VwProc* proc) {
  for (int16_t id :
       {VW_SO_CHAR, VW_SO_SPECIAL, VW_SO_ATTR, VW_SO_PARA_MODE, VW_SO_INDENTS, VW_SO_TABS_BEGIN,
        VW_SO_TABS_END, VW_SO_TAB_STOP, VW_SO_MARGINS, VW_SO_BREAK, VW_SO_SECTION, VW_SO_SPACING})
    VwSetSoRtn(id, SeenRoutines::routineFor(id), proc);
}

std::vector<Call> seenCalls() {
  std::vector<Call> out;
  for (const SeenCall& c : g_seen.calls) out.push_back(c.call);
  return out;
}

::testing::AssertionResult carries(const SeenCall& c, uint32_t user1, uint32_t user2) {
  if (c.user1 == user1 && c.user2 == user2) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << c.call << " came with " << c.user1 << " " << c.user2;
}

class OutputCalls : public OutputTable {
 protected:
  void SetUp() override {
    OutputTable::SetUp();
    g_seen = Seen{};
    g_seen.proc = proc;
    g_breakAnswer = 0;
  }
  void TearDown() override {
    g_seen = Seen{};
    OutputTable::TearDown();
  }
};

// Each typed helper passes its own arguments, then user1 and user2.
TEST_F(OutputCalls, EveryHelperPassesItsArgumentsThenTheUserWords) {
  registerAll(proc);
  VwSetUser(0xFEDCBA98u, 0x13579BDFu, proc);
  const TabStopRec stop{4, 46, 32, 0, 1440};
  wmf::so::character(proc, 65);
  wmf::so::special(proc, 7);
  wmf::so::attr(proc, 11, 1);
  wmf::so::para_mode(proc, 3);
  wmf::so::indents(proc, 288);
  wmf::so::tabs_begin(proc);
  wmf::so::tab_stop(proc, &stop);
  wmf::so::tabs_end(proc);
  wmf::so::margins(proc, 720, 9216);
  wmf::so::section(proc);
  wmf::so::spacing(proc, 240);
  EXPECT_TRUE(wmf::so::break_stops(proc, VW_BREAK_END));
  g_breakAnswer = 1;
  EXPECT_TRUE(wmf::so::break_stops(proc, VW_BREAK_PARAGRAPH));
  g_breakAnswer = 2;  // only 1 stops
  EXPECT_FALSE(wmf::so::break_stops(proc, VW_BREAK_PARAGRAPH));

  const std::vector<Call> expected = {
      SoChar(65),
      SoSpecial(7, 1),
      SoAttr(11, 1),
      SoParaMode(3),
      SoIndents(288, 0, 0),
      SoTabsBegin(),
      SoTabStop(4, 46, 32, 1440),
      SoTabsEnd(),
      SoMargins(720, 9216),
      SoSection(0),
      SoSpacing(3, 240, 0, 0),
      SoBreak(2, 0),
      SoBreak(1, 0),
      SoBreak(1, 0),
  };
  EXPECT_EQ(seenCalls(), expected);
  for (const SeenCall& c : g_seen.calls) EXPECT_TRUE(carries(c, 0xFEDCBA98u, 0x13579BDFu));
  EXPECT_EQ(g_dummyCalls, 0);
}

// A document that makes the reader call every routine it has.
Bytes everyCallDocument() {
  wmt::DocBuilder doc;
  doc.format(wmt::Format().tabs({5, 10}).margins({5, 60}));
  doc.text("A").tab().attr4On().text("B").attr4Off().charAttrs(0x40, 'C').paraMode().indent(2).text("D");
  doc.paragraphEnd();
  doc.text("E").paragraphEnd();
  return doc.build();
}

const std::set<int16_t> kEveryRoutine = {VW_SO_CHAR,    VW_SO_SPECIAL,    VW_SO_ATTR,     VW_SO_PARA_MODE,
                                         VW_SO_INDENTS, VW_SO_TABS_BEGIN, VW_SO_TABS_END, VW_SO_TAB_STOP,
                                         VW_SO_MARGINS, VW_SO_BREAK,      VW_SO_SECTION,  VW_SO_SPACING};

TEST_F(OutputCalls, ReaderCallsCarryTheUserWordsLast) {
  wmt::MemoryFile doc(everyCallDocument());
  VwBlockFile* back = nullptr;
  VwLocalDown(cf, &back, proc);
  VwLocalUp(doc.block(), &cf, proc);
  registerAll(proc);
  VwSetUser(0x80000001u, 0x7FFFFFFEu, proc);
  VwFileInfo info{};
  ASSERT_EQ(VwStreamOpen(cf, 0, 0, &info, proc), 0);
  EXPECT_EQ(VwStreamSection(cf, proc), 0);
  VwStreamRead(cf, proc);

  std::set<int16_t> routines;
  for (const SeenCall& c : g_seen.calls) {
    routines.insert(c.call.routine);
    EXPECT_TRUE(carries(c, 0x80000001u, 0x7FFFFFFEu));
  }
  EXPECT_EQ(routines, kEveryRoutine);
}

// The words and the routine are taken from the instance at each call, so a
// change made between two calls, even inside a read, shows at the next.
TEST_F(OutputCalls, ChangesTakeEffectAtTheNextCall) {
  wmt::MemoryFile doc(everyCallDocument());
  VwBlockFile* back = nullptr;
  VwLocalDown(cf, &back, proc);
  VwLocalUp(doc.block(), &cf, proc);
  registerAll(proc);
  VwSetUser(1, 2, proc);
  VwFileInfo info{};
  ASSERT_EQ(VwStreamOpen(cf, 0, 0, &info, proc), 0);

  g_breakAnswer = 1;  // stop at the first paragraph end
  VwStreamRead(cf, proc);
  ASSERT_FALSE(g_seen.calls.empty());
  ASSERT_EQ(g_seen.calls.back().call.routine, VW_SO_BREAK);
  for (const SeenCall& c : g_seen.calls) EXPECT_TRUE(carries(c, 1, 2));

  // Between two reads.
  g_seen.calls.clear();
  VwSetUser(3, 4, proc);
  g_seen.onEach = [](const Call& call) {
    // Inside the read: after the first character, new words and a new
    // character routine.
    if (call.routine == VW_SO_CHAR) {
      VwSetUser(5, 6, g_seen.proc);
      VwSetSoRtn(VW_SO_CHAR, reinterpret_cast<VwSoRtn>(seeCharElsewhere), g_seen.proc);
    }
  };
  VwStreamRead(cf, proc);
  size_t firstChar = g_seen.calls.size();
  for (size_t i = 0; i < g_seen.calls.size(); ++i)
    if (g_seen.calls[i].call.routine == VW_SO_CHAR) {
      firstChar = i;
      break;
    }
  ASSERT_LT(firstChar, g_seen.calls.size());
  EXPECT_EQ(g_seen.calls[firstChar].call, SoChar(69));
  EXPECT_FALSE(g_seen.calls[firstChar].elsewhere);
  for (size_t i = 0; i <= firstChar; ++i) EXPECT_TRUE(carries(g_seen.calls[i], 3, 4));
  for (size_t i = firstChar + 1; i < g_seen.calls.size(); ++i) {
    const SeenCall& c = g_seen.calls[i];
    EXPECT_TRUE(carries(c, 5, 6));
    EXPECT_TRUE(c.call.routine != VW_SO_CHAR || c.elsewhere) << c.call << " reached the first routine";
  }
}

// A character routine that takes itself back from inside a run of text: the
// rest of the run goes to no routine, and SODummy is never called in its
// place.
TEST_F(OutputCalls, RoutineTakenBackInsideARunIsNotCalledAgain) {
  wmt::DocBuilder text;
  text.format(wmt::Format()).text("plain words").paragraphEnd();
  wmt::MemoryFile doc(text.build());
  VwBlockFile* back = nullptr;
  VwLocalDown(cf, &back, proc);
  VwLocalUp(doc.block(), &cf, proc);
  registerAll(proc);
  VwSetUser(1, 2, proc);
  VwFileInfo info{};
  ASSERT_EQ(VwStreamOpen(cf, 0, 0, &info, proc), 0);
  g_breakAnswer = 0;
  // The first character of a record comes through the token loop; the
  // second starts a run.
  static int charsSeen;
  charsSeen = 0;
  g_seen.onEach = [](const Call& call) {
    if (call.routine == VW_SO_CHAR && ++charsSeen == 2) VwSetSoRtn(VW_SO_CHAR, nullptr, g_seen.proc);
  };
  VwStreamRead(cf, proc);
  size_t chars = 0;
  for (const SeenCall& c : g_seen.calls) chars += c.call.routine == VW_SO_CHAR ? 1 : 0;
  EXPECT_EQ(chars, 2u);
  EXPECT_EQ(g_dummyCalls, 0);
}

// A slot that holds SODummy is skipped: SODummy is never called, whether
// the slot was never filled, filled and taken back, or given SODummy itself.
TEST_F(OutputCalls, SlotsHoldingDummyAreNeverCalled) {
  wmt::MemoryFile doc(everyCallDocument());
  VwBlockFile* back = nullptr;
  VwLocalDown(cf, &back, proc);

  for (int variant = 0; variant < 3; ++variant) {
    doc.pos = 0;
    VwLocalUp(doc.block(), &cf, proc);
    if (variant == 1) {
      registerAll(proc);
      for (int16_t id = 1; id <= kSlots; ++id) VwSetSoRtn(id, nullptr, proc);
    } else if (variant == 2) {
      for (int16_t id = 1; id <= kSlots; ++id) VwSetSoRtn(id, dummy(), proc);
    }
    VwSetUser(1, 2, proc);
    VwFileInfo info{};
    ASSERT_EQ(VwStreamOpen(cf, 0, 0, &info, proc), 0);
    EXPECT_EQ(VwStreamSection(cf, proc), 0);
    EXPECT_EQ(VwStreamRead(cf, proc), 0);
    EXPECT_EQ(g_dummyCalls, 0) << "variant " << variant;
    EXPECT_TRUE(g_seen.calls.empty());
    VwLocalDown(cf, &back, proc);
  }
  cf = nullptr;
}

}  // namespace
