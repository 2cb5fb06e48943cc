// Calls as values: their one spelling (the trace language), the table of
// user words, the adapter from an object to the C routines, and the sink's
// hand-over of a call to the method of its routine.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/calls/call_encoder.h"
#include "host/calls/output_adapter.h"
#include "host/calls/output_sink.h"
#include "host/calls/user_words.h"

namespace {

using namespace wmhost;
using namespace wmhost::calls;

// Pairs a call with the exact line expected for it; the comparison is on whole strings, so key
// order and the absence of spaces count as much as the values.
struct Spelled {
  Call call;
  const char* text;
};

TEST(CallEncoder, SpellsEveryRoutineAsTheTraceDoes) {
  // The rows cover the edge cases of the spelling. A tab stop shows "reserved" when it is 7 but
  // leaves it out when no value was given, a null record is spelled with -1 in every field, and
  // position 4294967295 stays unsigned instead of turning into -1. An id with no known routine,
  // 99, gives only its number, and its argument 1 is dropped.
  const Spelled cases[] = {
      {SoChar(65), R"({"call":"SoChar","ch":65})"},
      {SoChar(-1), R"({"call":"SoChar","ch":-1})"},
      {SoSpecial(1, 1), R"({"call":"SoSpecial","code":1,"count":1})"},
      {SoAttr(4, 0), R"({"call":"SoAttr","attr":4,"on":0})"},
      {SoParaMode(3), R"({"call":"SoParaMode","mode":3})"},
      {SoIndents(288, 0, 0), R"({"call":"SoIndents","indent":288,"arg2":0,"arg3":0})"},
      {SoTabsBegin(), R"({"call":"SoTabsBegin"})"},
      {SoTabsEnd(), R"({"call":"SoTabsEnd"})"},
      {SoTabStop(4, 46, 32, 1440),
       R"({"call":"SoTabStop","type":4,"alignChar":46,"leader":32,"position":1440})"},
      {SoTabStop(1, 0, 32, 4294967295u),
       R"({"call":"SoTabStop","type":1,"alignChar":0,"leader":32,"position":4294967295})"},
      {SoTabStop(1, 0, 32, 144, 7),
       R"({"call":"SoTabStop","type":1,"alignChar":0,"leader":32,"position":144,"reserved":7})"},
      {SoTabStop(nullptr),
       R"({"call":"SoTabStop","type":-1,"alignChar":-1,"leader":-1,"position":-1,"reserved":-1})"},
      {SoMargins(0, 9216), R"({"call":"SoMargins","left":0,"right":9216})"},
      {SoBreak(2, 0), R"({"call":"SoBreak","type":2,"arg2":0})"},
      {SoSection(0), R"({"call":"SoSection","arg1":0})"},
      {SoSpacing(3, 240, 0, 0), R"({"call":"SoSpacing","kind":3,"height":240,"arg3":0,"arg4":0})"},
      {Call{99, {1}}, R"({"call":"routine 99"})"},
  };
  for (const Spelled& c : cases) EXPECT_EQ(encodeCall(c.call), c.text);
  std::string mark;
  appendReadStart(mark, 12);
  EXPECT_EQ(mark, R"({"entry":"VwStreamRead","chunk":12})");
  // STREQ compares the text, not the pointers; an id without a name, such as 2, must give null
  // rather than a placeholder.
  EXPECT_STREQ(routineName(VW_SO_SPACING), "SoSpacing");
  EXPECT_EQ(routineName(2), nullptr);
}

TEST(CallEncoder, TabStopRecordRoundTrips) {
  // The record holds reserved before position, while SoTabStop takes position before reserved, so
  // swapped fields would show here. 70000 does not fit in 16 bits: a narrowed position would come
  // back as 4464.
  const TabStopRec stop{4, 44, 32, 3, 70000};
  const Call call = SoTabStop(&stop);
  EXPECT_FALSE(call.isTabStopWithoutRecord());
  const TabStopRec back = tabStopOf(call);
  EXPECT_EQ(back.type, 4);
  EXPECT_EQ(back.alignChar, 44);
  EXPECT_EQ(back.leader, 32);
  EXPECT_EQ(back.reserved, 3);
  EXPECT_EQ(back.position, 70000u);
  EXPECT_TRUE(SoTabStop(nullptr).isTabStopWithoutRecord());
}

// Owner and OtherOwner have the same layout on purpose, so nothing but the type given to find can
// tell them apart.
struct Owner {
  int id = 0;
};
struct OtherOwner {
  int id = 0;
};

TEST(UserWords, NameTheirOwnerOnlyWhileHeldAndOnlyAsItsType) {
  Owner a;
  // Held by pointer so that the words can be released in the middle of the test while their owner
  // is still alive.
  auto words = std::make_unique<UserWords>(&a);
  ASSERT_TRUE(words->valid());
  const uint32_t u1 = words->user1(), u2 = words->user2();
  EXPECT_EQ(UserWords::find<Owner>(u1, u2), &a);
  EXPECT_EQ(UserWords::find<OtherOwner>(u1, u2), nullptr) << "words found an object of another type";
  // An owner of the other type holding the same slot of its own table still
  // answers only its own words.
  OtherOwner other;
  // The first slot of this type's table has the same number as the one held for Owner, so user1
  // matches and only the tag in user2 differs. The lookups below therefore depend on the tag
  // check.
  UserWords otherWords(&other);
  ASSERT_EQ(otherWords.user1(), u1) << "each type has a table of its own";
  EXPECT_NE(otherWords.user2(), u2);
  EXPECT_EQ(UserWords::find<OtherOwner>(u1, u2), nullptr) << "words found an object of another type";
  EXPECT_EQ(UserWords::find<OtherOwner>(otherWords.user1(), otherWords.user2()), &other);
  EXPECT_EQ(UserWords::find<Owner>(otherWords.user1(), otherWords.user2()), nullptr);
  EXPECT_EQ(UserWords::find<Owner>(u1, u2 ^ 1), nullptr) << "a forged tag";
  // kSlots is the first number past the table and 0xFFFFFFFF the largest possible; both must
  // answer null, whatever the tag.
  EXPECT_EQ(UserWords::find<Owner>(UserWords::kSlots, u2), nullptr);
  EXPECT_EQ(UserWords::find<Owner>(0xFFFFFFFFu, u2), nullptr);
  // The owner outlives its words here, so the null below comes from the release and not from the
  // end of the object.
  words.reset();
  EXPECT_EQ(UserWords::find<Owner>(u1, u2), nullptr) << "stale words";
  // The slot is used again, under a new tag: the old words stay stale.
  Owner b;
  UserWords again(&b);
  EXPECT_EQ(UserWords::find<Owner>(again.user1(), again.user2()), &b);
  EXPECT_NE(again.user2(), u2);
  EXPECT_EQ(UserWords::find<Owner>(u1, u2), nullptr);
}

TEST(UserWords, AFullTableClaimsNothing) {
  std::vector<std::unique_ptr<UserWords>> held;
  Owner o;
  // The bound is inclusive: kSlots + 1 attempts are one more than the table can hold, so a refusal
  // must come even if the table was empty at the start. The same owner is used throughout, and
  // each registration still takes a slot of its own.
  for (uint32_t i = 0; i <= UserWords::kSlots; ++i) {
    held.push_back(std::make_unique<UserWords>(&o));
    if (!held.back()->valid()) break;
  }
  ASSERT_FALSE(held.back()->valid());
  EXPECT_LE(held.size(), UserWords::kSlots + 1);
  // The first pop drops the refused entry, which holds no slot; the second frees a real one, so
  // there is room for the next claim.
  held.pop_back();
  held.pop_back();
  UserWords one(&o);
  EXPECT_TRUE(one.valid());
}

// A target that keeps each call and answers with a number the test sets.
struct Keeper {
  std::vector<Call> calls;
  int32_t answer = 0;
  // Declared last, so it is built after the other members and destroyed before them: the words
  // stop naming the Keeper before its list of calls goes away. They refer to this address, so the
  // object must stay where it is.
  UserWords words{this};
  int32_t onCall(const Call& call) {
    calls.push_back(call);
    return answer;
  }
};

// Its onCall returns void, which makes the adapter supply the answer itself; it also serves as a
// live target of the wrong type for Keeper's routines.
struct Quiet {
  int calls = 0;
  UserWords words{this};
  void onCall(const Call&) { ++calls; }
};

TEST(OutputAdapter, EachRoutineMakesItsCallAndReturnsTheAnswer) {
  using R = OutputRoutines<Keeper>;
  Keeper k;
  const uint32_t u1 = k.words.user1(), u2 = k.words.user2();
  // Reserved is 0 here, so the recorded call must equal the four-argument SoTabStop in the wanted
  // list.
  const TabStopRec stop{4, 46, 32, 0, 1440};
  k.answer = 7;
  EXPECT_EQ(R::soChar(65, u1, u2), 7);
  R::soSpecial(1, 1, u1, u2);
  R::soAttr(4, 1, u1, u2);
  R::soParaMode(3, u1, u2);
  R::soIndents(288, 0, 0, u1, u2);
  R::soTabsBegin(u1, u2);
  R::soTabStop(&stop, u1, u2);
  R::soTabStop(nullptr, u1, u2);
  R::soTabsEnd(u1, u2);
  R::soMargins(0, 9216, u1, u2);
  EXPECT_EQ(R::soBreak(1, 0, u1, u2), 7);
  R::soSection(0, u1, u2);
  R::soSpacing(3, 240, 0, 0, u1, u2);
  const std::vector<Call> want = {SoChar(65),
                                  SoSpecial(1, 1),
                                  SoAttr(4, 1),
                                  SoParaMode(3),
                                  SoIndents(288, 0, 0),
                                  SoTabsBegin(),
                                  SoTabStop(4, 46, 32, 1440),
                                  SoTabStop(nullptr),
                                  SoTabsEnd(),
                                  SoMargins(0, 9216),
                                  SoBreak(1, 0),
                                  SoSection(0),
                                  SoSpacing(3, 240, 0, 0)};
  // Comparing whole lists checks the arguments, the order and that no routine made an extra call.
  EXPECT_EQ(k.calls, want);
}

TEST(OutputAdapter, WordsThatNameNothingStopTheRead) {
  using R = OutputRoutines<Keeper>;
  uint32_t u1 = 0, u2 = 0;
  {
    // The inner scope ends the Keeper and releases its words, while the copies in u1 and u2 live
    // on as stale ones.
    Keeper gone;
    u1 = gone.words.user1();
    u2 = gone.words.user2();
  }
  // With no target found, soBreak answers 1 to stop the read, while soChar answers 0.
  EXPECT_EQ(R::soBreak(1, 0, u1, u2), 1);
  EXPECT_EQ(R::soChar(65, u1, u2), 0);
  // Words of an object of another type name nothing for these routines.
  Quiet q;
  EXPECT_EQ(R::soBreak(1, 0, q.words.user1(), q.words.user2()), 1);
  EXPECT_EQ(q.calls, 0);
  // A target whose onCall answers nothing: every routine answers 0.
  EXPECT_EQ(OutputRoutines<Quiet>::soBreak(1, 0, q.words.user1(), q.words.user2()), 0);
  // The count shows that the 0 above came from a delivered call; a missing target would have given
  // 1 and left the count at 0.
  EXPECT_EQ(q.calls, 1);
}

TEST(OutputAdapter, RegistersTwelveRoutinesAndTheWords) {
  struct Seen {
    std::vector<int16_t> ids;
    uint32_t u1 = 0, u2 = 0;
  };
  // The lambdas below are passed as plain function pointers and so cannot capture; static storage
  // lets them reach this record. It is cleared before use because it would keep its contents if
  // the test ran again in the same process.
  static Seen seen;
  seen = Seen{};
  OutputRoutines<Keeper>::attach(
      nullptr, 5, 6,
      [](int16_t id, VwSoRtn rtn, VwProc*) {
        // A null routine is not recorded, so each id in the list also proves that a routine came
        // with it.
        if (rtn != nullptr) seen.ids.push_back(id);
      },
      [](uint32_t u1, uint32_t u2, VwProc*) {
        seen.u1 = u1;
        seen.u2 = u2;
      });
  // The order is checked too: the end of the tabs is registered before the single tab stop.
  EXPECT_EQ(seen.ids, (std::vector<int16_t>{VW_SO_CHAR, VW_SO_SPECIAL, VW_SO_ATTR, VW_SO_PARA_MODE,
                                            VW_SO_INDENTS, VW_SO_TABS_BEGIN, VW_SO_TABS_END, VW_SO_TAB_STOP,
                                            VW_SO_MARGINS, VW_SO_BREAK, VW_SO_SECTION, VW_SO_SPACING}));
  EXPECT_EQ(seen.u1, 5u);
  EXPECT_EQ(seen.u2, 6u);
  EXPECT_EQ(OutputRoutines<Keeper>::routineFor(2), nullptr);
  EXPECT_EQ(OutputRoutines<Keeper>::routineFor(VW_SO_CHAR),
            reinterpret_cast<VwSoRtn>(&OutputRoutines<Keeper>::soChar));
}

// Spells what each method receives, so one list shows what the sink saw.
class SpellingSink : public OutputSink {
 public:
  std::vector<std::string> seen;
  void onChar(int32_t ch) override { seen.push_back("char " + std::to_string(ch)); }
  void onSpecial(int32_t a, int32_t b) override { add("special", {a, b}); }
  void onAttr(int32_t a, int32_t b) override { add("attr", {a, b}); }
  void onParaMode(int32_t a) override { add("mode", {a}); }
  void onIndents(int32_t a, int32_t b, int32_t c) override { add("indents", {a, b, c}); }
  void onTabsBegin() override { add("begin", {}); }
  void onTabStop(const TabStopRec& s) override {
    add("stop", {s.type, s.alignChar, s.leader, static_cast<int64_t>(s.position), s.reserved});
  }
  void onTabsEnd() override { add("end", {}); }
  void onMargins(int32_t a, int32_t b) override { add("margins", {a, b}); }
  void onBreak(int32_t a, int32_t b) override { add("break", {a, b}); }
  void onSection(int32_t a) override { add("section", {a}); }
  void onSpacing(int32_t a, int32_t b, int32_t c, int32_t d) override { add("spacing", {a, b, c, d}); }

 private:
  // int64_t holds both negative arguments and an unsigned 32-bit position without changing the
  // sign. With no arguments the line is the bare word, as in "begin".
  void add(const char* what, std::initializer_list<int64_t> args) {
    std::string s = what;
    for (int64_t a : args) s += " " + std::to_string(a);
    seen.push_back(s);
  }
};

TEST(OutputSink, ACallReachesTheMethodOfItsRoutine) {
  SpellingSink sink;
  // Fourteen calls go in and twelve lines come out: the tab stop without a record and the unknown
  // id 99 reach no method. Most arguments within a call differ, so a swapped pair would show in
  // the text.
  for (const Call& c :
       {SoChar(300), SoSpecial(4, 1), SoAttr(12, 1), SoParaMode(1), SoIndents(144, 1, 2), SoTabsBegin(),
        SoTabStop(4, 44, 32, 2304, 9), SoTabStop(nullptr), SoTabsEnd(), SoMargins(720, 8000), SoBreak(1, 5),
        SoSection(3), SoSpacing(3, 360, 1, 2), Call{99, {}}})
    sink.onCall(c);
  EXPECT_EQ(sink.seen,
            (std::vector<std::string>{"char 300", "special 4 1", "attr 12 1", "mode 1", "indents 144 1 2",
                                      "begin", "stop 4 44 32 2304 9", "end", "margins 720 8000", "break 1 5",
                                      "section 3", "spacing 3 360 1 2"}));
}

}  // namespace
