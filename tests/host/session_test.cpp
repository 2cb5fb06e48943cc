// The host side over the real library, loaded as wmview loads it: the
// loader's checks, sessions and their user words, restart points, the
// document model and the column layout of tabs.
#include "host/session/session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <sstream>
#include <thread>

#include "host/calls/output_adapter.h"
#include "host/model/document_model.h"
#include "host/render/presentation.h"
#include "host/render/text_layout.h"
#include "host/session/document_job.h"
#include "host/session/loader.h"
#include "tests/host/host_fixtures.h"

using namespace wmhost;
using hostt::library;
using hostt::ScratchDir;
using wmwriter::DocBuilder;
using DocFormat = wmwriter::Format;

namespace {

// Drives the host's loader, sessions, document model and layout against the real filter library
// and against small fakes compiled on the spot. Document reads mostly take the path of model(): a
// Session passes the filter's output calls to a DocumentBuilder, which assembles them into
// paragraphs and hands each to Collect, where the test compares them. Other tests call the
// builder, the column layout or the style tables directly, with no session. A session holds a
// plain pointer to its sink, so the tests keep builder and collector alive while it reads.
class Collect : public ParagraphSink {
 public:
  void paragraph(const Paragraph& p) override { paragraphs.push_back(p); }
  std::vector<Paragraph> paragraphs;
};

// Reads a whole document into paragraphs, either straight through or stopping at each paragraph
// end. Tests compare the two ways of reading, so everything but the stopping is kept the same.
std::vector<Paragraph> model(const std::string& path, bool chunked) {
  std::string error;
  auto s = Session::create(library(), path, error);
  EXPECT_TRUE(s) << error;
  Collect c;
  DocumentBuilder b(c);
  s->setSink(&b);
  EXPECT_TRUE(s->open());
  s->setStopAtParagraphs(chunked);
  // With stops on, each call yields about one paragraph, so the loop runs until End. The cap of
  // 10000 calls keeps a read that never reports End from hanging the test.
  for (int i = 0; i < 10000 && s->readChunk() != ChunkEnd::End; ++i) {
  }
  return c.paragraphs;
}

// Flattens a paragraph for comparison: text as it is, each special as its code in angle brackets,
// so a tab between two words reads \"Pen<1>1.25\". Attributes and modes are dropped and need
// checks of their own.
std::string textOf(const Paragraph& p) {
  std::string t;
  for (const Item& i : p.items) t += i.kind == Item::Text ? i.text : "<" + std::to_string(i.special) + ">";
  return t;
}

// Two different failures are wanted here: a file that exists but is no shared library, and a path
// with nothing at it. Both must return an empty result and put the reason in error.
TEST(Loader, RefusesWhatIsNotTheFilter) {
  ScratchDir dir;
  hostt::writeFile(dir / "fake.so", std::string("not an ELF file"));
  std::string error;
  EXPECT_FALSE(FilterLibrary::load((dir / "fake.so").string(), error));
  EXPECT_NE(error.find("unreadable filter"), std::string::npos) << error;
  EXPECT_FALSE(FilterLibrary::load((dir / "missing.so").string(), error));
  EXPECT_NE(error.find("missing.so"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << "one sentence, one line";
}

// A library that exports the filter's names but answers otherwise: built
// here from a few lines of C.
std::string fakeFilter(const ScratchDir& dir, const std::string& name, int stateSize, int identity,
                       bool withIdentityTable) {
  std::string c =
      "#include <stdint.h>\n#include <string.h>\n"
      "typedef struct { int16_t id; uint8_t type; char name[41]; } Entry;\n";
  // Leaving this table out gives a library that lacks one of the names the loader looks up, which
  // is the \"does not export\" case.
  if (withIdentityTable)
    c += "const Entry VwWmOverlayId[10] = {{" + std::to_string(identity) + ", 120, \"WORDMARC\"}};\n";
  // VwGetRtns clears the 19 pointers it is handed, so even a fake with all the right answers
  // offers no routine to call. VwGetInfo writes the chosen state size for id 1 and the chosen
  // identity for id 7, and returns nonzero for ids 1 to 12.
  c += "void VwGetRtns(void* t, uint16_t n) { (void)n; memset(t, 0, 19 * sizeof(void*)); }\n"
       "uint16_t VwGetInfo(void* buf, uint16_t id, void* u) {\n"
       "  (void)u; uint16_t v = id == 1 ? " +
       std::to_string(stateSize) + " : id == 2 ? 572 : id == 6 ? 1 : id == 7 ? " + std::to_string(identity) +
       " : 0;\n"
       "  memcpy(buf, &v, 2); return id >= 1 && id <= 12; }\n";
  hostt::writeFile(dir / (name + ".c"), c);
  const std::string so = (dir / (name + ".so")).string();
  // The build needs a C compiler reachable as cc; without one this expectation fails before any
  // loader check is reached.
  const std::string cmd = "cc -shared -fPIC -o " + so + " " + (dir / (name + ".c")).string();
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return so;
}

TEST(Loader, RefusesALibraryThatAnswersOtherwise) {
  ScratchDir dir;
  // Each row goes wrong at a different check. The last has the right size, identity and table, so
  // the load gets as far as the entry points and must fail on those.
  struct Case {
    const char* name;
    int stateSize, identity;
    bool identityTable;
    const char* reason;
  } cases[] = {
      {"state", 100, 1018, true, "state block of 100 bytes"},
      {"identity", 156, 999, true, "identity is not that of the WordMARC filter"},
      {"notable", 156, 1018, false, "does not export"},
      {"notable", 156, 1018, true, "left entry points empty"},
  };
  for (const Case& c : cases) {
    // The flag is added to the name, giving notable0 and notable1, so the two rows called
    // \"notable\" build separate files and neither load can meet the other's library.
    const std::string so = fakeFilter(dir, std::string(c.name) + std::to_string(c.identityTable), c.stateSize,
                                      c.identity, c.identityTable);
    std::string error;
    EXPECT_FALSE(FilterLibrary::load(so, error)) << c.name;
    // A search from the end limited to position 0 is a test for a prefix: the message must begin
    // with the library's path.
    EXPECT_EQ(error.rfind(so + ": unreadable filter: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(Loader, FillsTheTableAndAnswersEveryQuery) {
  const FilterLibrary& lib = library();
  EXPECT_EQ(lib.rtns().reserved15, nullptr);
  EXPECT_NE(lib.rtns().DoSpecial, nullptr) << "asked with host number 19";
  const auto answers = lib.info();
  // Query ids start at 1 and the answers at index 0, so the state size, id 1, is answers[0] and
  // the identity, id 7, is answers[6].
  ASSERT_EQ(answers.size(), 12u);
  EXPECT_EQ(answers[0].value, "156");
  EXPECT_EQ(answers[1].value, "572");
  EXPECT_EQ(answers[6].value, "1018");
  // Date and time change with each build of the filter, so only their lengths are checked: 11 as
  // in \"Jan 01 2000\" and 8 as in \"12:00:00\".
  EXPECT_EQ(answers[7].value.size(), 11u) << "build date " << answers[7].value;
  EXPECT_EQ(answers[8].value.size(), 8u) << "build time " << answers[8].value;
  EXPECT_EQ(answers[11].value, "0x12345678");
}

// Failures come at two stages. A missing file is refused by create, with a reason, while a file
// that exists but is no document gets a session whose open then returns false.
TEST(Session, FailuresNameTheReason) {
  ScratchDir dir;
  std::string error;
  EXPECT_FALSE(Session::create(library(), (dir / "none.wm").string(), error));
  EXPECT_EQ(error, "not found");
  hostt::writeFile(dir / "text.txt", std::string("just text\n"));
  auto s = Session::create(library(), (dir / "text.txt").string(), error);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->open());
}

TEST(Session, UserWordsNameEachSession) {
  ScratchDir dir;
  hostt::writeFile(dir / "a.wm", DocBuilder().format(DocFormat()).text("AAAA").paragraphEnd().build());
  hostt::writeFile(dir / "b.wm", DocBuilder().format(DocFormat()).text("BB").paragraphEnd().build());
  // Two documents read in turns: each session's routines see only its own.
  std::string error;
  auto a = Session::create(library(), (dir / "a.wm").string(), error);
  auto b = Session::create(library(), (dir / "b.wm").string(), error);
  Collect ca, cb;
  DocumentBuilder ba(ca), bb(cb);
  a->setSink(&ba);
  b->setSink(&bb);
  ASSERT_TRUE(a->open());
  ASSERT_TRUE(b->open());
  // The reads come only after both sessions are open, so a routine that kept one current session
  // instead of looking it up by its words would send the text to the wrong sink.
  a->readChunk();
  b->readChunk();
  ASSERT_EQ(ca.paragraphs.size(), 1u);
  ASSERT_EQ(cb.paragraphs.size(), 1u);
  EXPECT_EQ(textOf(ca.paragraphs[0]), "AAAA");
  EXPECT_EQ(textOf(cb.paragraphs[0]), "BB");
  // A first word far beyond the sessions in use must give null, not a pointer to something else.
  EXPECT_EQ(Session::fromUserWords(100000, 1), nullptr);
}

// The characters a sink is handed, in order: a run's bytes as they are, a
// character of its own in braces.
class Characters : public OutputSink {
 public:
  void onChars(const unsigned char* bytes, size_t count) override { text.append(bytes, bytes + count); }
  void onChar(int32_t ch) override { text += "{" + std::to_string(ch) + "}"; }
  std::string text;
};

// Calls the character routine directly, as the filter would, to show that the two user words
// decide which session gets a character, and that the order holds when characters are gathered in
// batches.
TEST(Session, ItsCharacterRoutineTakesItsOwnCharactersOnly) {
  ScratchDir dir;
  const std::string path = (dir / "a.wm").string();
  hostt::writeFile(path, DocBuilder().format(DocFormat()).text("A").paragraphEnd().build());
  using Routines = OutputRoutines<Session>;
  std::string error;
  auto s = Session::create(library(), path, error);
  ASSERT_TRUE(s) << error;
  Characters seen;
  s->setSink(&seen);
  // The words are copied out now because they are used again after the session has been destroyed.
  const uint32_t user1 = s->words().user1();
  const uint32_t user2 = s->words().user2();
  // More than the session gathers at once, a code above a byte between
  // them, and words that name no session.
  const std::string run(10000, 'x');
  for (char c : run) Routines::soChar(static_cast<unsigned char>(c), user1, user2);
  // 0x2022 is 8226 in decimal and does not fit a byte, so it must arrive through onChar as {8226},
  // after the 10000 gathered bytes and before the y.
  Routines::soChar(0x2022, user1, user2);
  Routines::soChar('y', user1, user2);
  // These three calls spoil one word each: a second word off by one bit, a first word past the
  // slots, and a second word of zero. A z in the sink would mean that one was accepted.
  Routines::soChar('z', user1, user2 ^ 1);
  Routines::soChar('z', user1 + UserWords::kSlots, user2);
  Routines::soChar('z', user1, 0);
  s->takePoint();  // every call into the filter hands the characters on
  EXPECT_EQ(seen.text, run + "{8226}y");

  // Once the session is gone its words reach nothing, not even the session
  // that takes its slot next.
  s.reset();
  Routines::soChar('z', user1, user2);
  auto next = Session::create(library(), path, error);
  ASSERT_TRUE(next) << error;
  Characters nextSeen;
  next->setSink(&nextSeen);
  // The old words are tried again now that a new session is live. The check on user1 below shows
  // that it really took the same slot, so it is the second word that must tell the two apart.
  Routines::soChar('z', user1, user2);
  next->takePoint();
  EXPECT_EQ(next->words().user1(), user1);
  EXPECT_EQ(nextSeen.text, "");
}

// Eight threads read the same file, each through a session of its own, the even ones stopping at
// paragraphs and the odd ones straight through. All must match a read made beforehand on one
// thread.
TEST(Session, ParallelSessionsAreIndependent) {
  ScratchDir dir;
  DocBuilder doc;
  doc.format(DocFormat());
  for (int i = 0; i < 200; ++i) doc.text("line " + std::to_string(i)).paragraphEnd();
  hostt::writeFile(dir / "d.wm", doc.build());
  const auto expected = model((dir / "d.wm").string(), false);
  ASSERT_EQ(expected.size(), 200u);
  std::vector<std::thread> threads;
  std::vector<size_t> mismatches(8, 0);
  for (size_t t = 0; t < mismatches.size(); ++t) {
    // Each thread writes only its own element of mismatches and only reads expected, so no lock is
    // needed; the counts are looked at after the joins. A paragraph missing from a short read
    // counts as a mismatch.
    threads.emplace_back([&, t] {
      const auto got = model((dir / "d.wm").string(), t % 2 == 0);
      for (size_t i = 0; i < expected.size(); ++i)
        if (i >= got.size() || textOf(got[i]) != textOf(expected[i])) ++mismatches[t];
    });
  }
  for (auto& th : threads) th.join();
  for (size_t m : mismatches) EXPECT_EQ(m, 0u);
}

// A restart point must carry all that the paragraphs before it set up, such as margins and tabs,
// since the restored session has not read them in order.
TEST(Session, RestoredPointReadsAsTheSequentialReadDid) {
  ScratchDir dir;
  const std::string path = (dir / "e.wm").string();
  hostt::writeFile(path, hostt::everythingDocument());
  const auto sequential = model(path, true);
  ASSERT_GE(sequential.size(), 8u);

  std::string error;
  auto s = Session::create(library(), path, error);
  ASSERT_TRUE(s->open());
  std::vector<RestartPoint> points;
  while (true) {
    // The point is taken before the read, so points[k] is where chunk k begins. Taking it
    // afterwards would shift every point by one chunk.
    points.push_back(s->takePoint());
    if (s->readChunk() == ChunkEnd::End) break;
  }
  // Restore in reverse order on a fresh session: each chunk comes out alone.
  auto r = Session::create(library(), path, error);
  ASSERT_TRUE(r->open());
  // The index is unsigned, so it is tested before it is lowered: the body sees size - 1 down to 0
  // and the loop ends without passing below zero.
  for (size_t k = sequential.size(); k-- > 0;) {
    Collect c;
    DocumentBuilder b(c, k);
    // The builder and collector last for one round only, so the session is given the new sink
    // before it reads again.
    r->setSink(&b);
    ASSERT_TRUE(r->restore(points[k]));
    // Stops at paragraphs are not switched on here, so the single paragraph expected from this
    // read rests on the session's default.
    r->readChunk();
    ASSERT_EQ(c.paragraphs.size(), 1u) << "chunk " << k;
    EXPECT_EQ(textOf(c.paragraphs[0]), textOf(sequential[k])) << "chunk " << k;
    EXPECT_EQ(c.paragraphs[0].layout.indent, sequential[k].layout.indent) << "chunk " << k;
    EXPECT_EQ(c.paragraphs[0].layout.tabs.size(), sequential[k].layout.tabs.size()) << "chunk " << k;
    EXPECT_EQ(overallMode(c.paragraphs[0]), overallMode(sequential[k])) << "chunk " << k;
  }
}

TEST(DocumentModel, ParagraphsCarryRunsSpecialsAndLayout) {
  ScratchDir dir;
  const std::string path = (dir / "e.wm").string();
  hostt::writeFile(path, hostt::everythingDocument());
  const auto ps = model(path, false);
  ASSERT_EQ(ps.size(), 14u);
  // Attribute 4 spans a run; attributes 2 and 3 mark one character each.
  ASSERT_GE(ps[0].items.size(), 3u);
  EXPECT_EQ(ps[0].items[1].text, "bold <&> ");
  // An attribute set holds one bit for each attribute code, so code 4 alone is 1 shifted left by
  // 4.
  EXPECT_EQ(ps[0].items[1].attrs, AttributeSet{1} << VW_ATTR_4);
  EXPECT_EQ(ps[1].items[0].text, "u");
  EXPECT_EQ(ps[1].items[0].attrs, AttributeSet{1} << VW_ATTR_2);
  // Attribute 2 stays on through a further escape type 7, until the next
  // ordinary character.
  EXPECT_EQ(ps[1].items[1].attrs, (AttributeSet{1} << VW_ATTR_2) | (AttributeSet{1} << VW_ATTR_3));
  EXPECT_EQ(textOf(ps[1]), "ui x2 H2O s n=256");
  // Margins in twips from the format record's columns; spacing in half-lines.
  EXPECT_EQ(ps[0].layout.leftMargin, 4 * 144 - 144);
  EXPECT_EQ(ps[0].layout.lineSpacing, 240);
  // Decimal tabs: the stops they reach come as aligned stops.
  EXPECT_EQ(textOf(ps[3]), "Pen<1>1.25<1>10.5");
  ASSERT_EQ(ps[3].layout.tabs.size(), 2u);
  EXPECT_EQ(ps[3].layout.tabs[0].type, VW_TAB_ALIGNED);
  EXPECT_EQ(ps[3].layout.tabs[0].alignChar, '.');
  // The indent belongs to its paragraph only.
  EXPECT_EQ(ps[4].layout.indent, 3 * 144);
  EXPECT_EQ(ps[5].layout.indent, 0);
  EXPECT_EQ(overallMode(ps[5]), VW_PARA_MODE_SPECIAL);
  EXPECT_EQ(textOf(ps[5]), "Mode line one<4>line two");
  EXPECT_EQ(overallMode(ps[7]), VW_PARA_MODE_NORMAL);
  EXPECT_EQ(textOf(ps[7]), "Specials:<7><6><3>done");
  EXPECT_EQ(textOf(ps[9]), "Soft") << "a soft paragraph end ends a paragraph";
  EXPECT_EQ(ps[12].items.size(), 0u) << "an empty paragraph";
  EXPECT_EQ(textOf(ps[13]), "Last words");
  EXPECT_EQ(ps[13].breakType, VW_BREAK_END) << "text the end of the data closed";
}

// The items' modes as the builder records them: "n" normal, "s" set off,
// one letter per item, "|" between paragraphs.
std::string modesOf(const std::vector<Paragraph>& ps) {
  // The bar is written only once there is something before it, so two set-off items, then a
  // paragraph with a normal one, give \"ss|n\". An empty first paragraph leaves no trace in the
  // string.
  std::string out;
  for (const Paragraph& p : ps) {
    if (!out.empty()) out += '|';
    for (const Item& item : p.items) out += isSetOff(item) ? 's' : 'n';
  }
  return out;
}

// Feeds the builder by hand, with no filter or file, so that the exact order of mode, text and
// break calls is under the test's control.
TEST(DocumentModel, ParagraphModeFollowsTheCallsItemByItem) {
  const auto chars = [](DocumentBuilder& b, const char* t) {
    b.onChars(reinterpret_cast<const unsigned char*>(t), std::strlen(t));
  };
  struct Case {
    const char* what;
    // A plain function pointer takes only lambdas that capture nothing, which is why the helper
    // chars is handed in as an argument.
    void (*calls)(DocumentBuilder&, decltype(chars)&);
    const char* modes;
  } cases[] = {
      {"set off up to the line break, normal after it",
       [](DocumentBuilder& b, decltype(chars)& t) {
         b.onParaMode(VW_PARA_MODE_SPECIAL);
         t(b, "quoted");
         // The line break is an item too, and it arrives while the mode is still special, so it
         // gives the second s of \"ssn\".
         b.onSpecial(VW_SPECIAL_ESC3, 1);
         b.onParaMode(VW_PARA_MODE_NORMAL);
         t(b, "after");
         b.onBreak(VW_BREAK_PARAGRAPH, 0);
       },
       "ssn"},
      {"switched on in the middle of a run: two runs",
       [](DocumentBuilder& b, decltype(chars)& t) {
         t(b, "before ");
         b.onParaMode(VW_PARA_MODE_SPECIAL);
         t(b, "from here");
         b.onBreak(VW_BREAK_PARAGRAPH, 0);
       },
       "ns"},
      {"a repeated normal mode does not split the run",
       [](DocumentBuilder& b, decltype(chars)& t) {
         t(b, "one ");
         // The mode is already normal, so this call changes nothing and \"run\" must join \"one \"
         // in the same item.
         b.onParaMode(VW_PARA_MODE_NORMAL);
         t(b, "run");
         b.onBreak(VW_BREAK_PARAGRAPH, 0);
       },
       "n"},
      {"a paragraph end closes the mode with no call",
       [](DocumentBuilder& b, decltype(chars)& t) {
         b.onParaMode(VW_PARA_MODE_SPECIAL);
         t(b, "quoted");
         // The paragraph end puts the mode back to normal. The text after it is expected as n
         // although no mode call came between.
         b.onBreak(VW_BREAK_PARAGRAPH, 0);
         t(b, "next");
         b.onBreak(VW_BREAK_PARAGRAPH, 0);
       },
       "s|n"},
  };
  for (const Case& c : cases) {
    Collect got;
    DocumentBuilder b(got);
    c.calls(b, chars);
    EXPECT_EQ(modesOf(got.paragraphs), c.modes) << c.what;
  }
}

TEST(DocumentModel, AParagraphWithoutEndComesInBoundedPieces) {
  ScratchDir dir;
  DocBuilder doc;
  doc.format(DocFormat());
  const std::string chunk(1000, 'x');
  size_t total = 0;
  // The text runs at least 5000 characters past two full pieces, which leaves a third, shorter
  // one. Splitting keeps the memory for one paragraph bounded however long it runs.
  while (total < DocumentBuilder::kLongestPiece * 2 + 5000) {
    doc.text(chunk).record();
    total += chunk.size();
  }
  hostt::writeFile(dir / "long.wm", doc.build());
  const auto ps = model((dir / "long.wm").string(), false);
  ASSERT_EQ(ps.size(), 3u);
  EXPECT_EQ(ps[0].breakType, kBreakContinues);
  EXPECT_EQ(ps[1].breakType, kBreakContinues);
  EXPECT_EQ(ps[2].breakType, VW_BREAK_END);
  // Adding up the pieces shows that no character was lost or repeated where the text was split.
  size_t chars = 0;
  for (const auto& p : ps) chars += textOf(p).size();
  EXPECT_EQ(chars, total);
  EXPECT_LE(textOf(ps[0]).size(), DocumentBuilder::kLongestPiece);
}

// Builds a paragraph for the layout tests. Left margin and stops are in twips, 144 to a column,
// and the right margin keeps its default unless the test changes it.
Paragraph paragraphOf(std::vector<Item> items, std::vector<TabStop> tabs, int32_t left = 0) {
  Paragraph p;
  p.items = std::move(items);
  p.layout.tabs = std::move(tabs);
  p.layout.leftMargin = left;
  return p;
}

Item text(const std::string& t) { return Item{Item::Text, t, 0, 0}; }
Item tab() { return Item{Item::Special, {}, 0, VW_SPECIAL_TAB}; }
Item lineBreak() { return Item{Item::Special, {}, 0, VW_SPECIAL_ESC3}; }

TEST(TextLayout, TabsReachTheirStops) {
  const TabStop plain10{10 * 144, VW_TAB_PLAIN, 0, 32};
  const TabStop plain20{20 * 144, VW_TAB_PLAIN, 0, 32};
  // An aligned stop places the text after the tab by its dot: \"ab\" ends at column 2 and the dot
  // of \"12.5\" belongs at 20, so the text starts at 18 and the tab is 16 wide. Without a dot,
  // \"125\" ends at 20, starts at 17 and the tab is 15.
  const TabStop dot20{20 * 144, VW_TAB_ALIGNED, '.', 32};
  struct Case {
    const char* what;
    Paragraph p;
    // One width per item, 0 for those that are not tabs. After \"abc\" a stop at column 10 gives
    // 10 - 3 = 7; twelve letters have passed it, so the stop at 20 gives 8. With a left margin of
    // 4 columns, \"ab\" ends at column 6 and the tab is 4.
    std::vector<int32_t> widths;
  } cases[] = {
      {"plain stop", paragraphOf({text("abc"), tab(), text("x")}, {plain10, plain20}), {0, 7, 0}},
      {"next stop when past one", paragraphOf({text("abcdefghijkl"), tab()}, {plain10, plain20}), {0, 8}},
      {"past the last stop: one column", paragraphOf({text(std::string(25, 'a')), tab()}, {plain10}), {0, 1}},
      {"aligned on the dot", paragraphOf({text("ab"), tab(), text("12.5")}, {dot20}), {0, 16, 0}},
      {"aligned, no dot: the end at the stop",
       paragraphOf({text("ab"), tab(), text("125")}, {dot20}),
       {0, 15, 0}},
      {"aligned text too wide: one column",
       paragraphOf({text("ab"), tab(), text(std::string(30, '9'))}, {dot20}),
       {0, 1, 0}},
      {"margin counts", paragraphOf({text("ab"), tab()}, {plain10}, 4 * 144), {0, 4}},
      {"a stop past the right margin: one column",
       paragraphOf({text("ab"), tab()}, {TabStop{70u * 144, VW_TAB_PLAIN, 0, 32}}),
       {0, 1}},
      {"a line too narrow to wrap reaches any stop, the farthest as the widest column",
       [] {
         Paragraph p = paragraphOf({text("ab"), tab()}, {TabStop{60000u * 144, VW_TAB_PLAIN, 0, 32}});
         // With no room between the margins the limit at the right margin no longer applies, so
         // the stop counts, but it is held to kWidestColumn. \"ab\" has used 2 columns of that.
         p.layout.rightMargin = 0;
         return p;
       }(),
       {0, kWidestColumn - 2}},
      {"line break restarts the column",
       paragraphOf({text("abcdefgh"), lineBreak(), text("a"), tab()}, {plain10}),
       {0, 0, 0, 9}},
  };
  for (const Case& c : cases) EXPECT_EQ(layoutColumns(c.p).tabWidths, c.widths) << c.what;
}

// A style looked up by attribute or special code may be null, meaning the code has none, so a code
// added to the filter's output needs an entry in the table and in these lists.
TEST(Presentation, EveryCodeTheFilterSendsHasAStyle) {
  for (int32_t code : {2, 3, 4, 10, 11, 12}) EXPECT_NE(attributeStyle(code), nullptr) << code;
  for (int32_t code : {1, 3, 4, 6, 7}) EXPECT_NE(specialStyle(code), nullptr) << code;
  EXPECT_STREQ(paragraphModeStyle(3).name, "set off");
  EXPECT_STREQ(paragraphModeStyle(1).name, "normal");
  EXPECT_STREQ(attributeStyle(10)->htmlTag, "sup") << "10 is above the baseline";
  EXPECT_STREQ(attributeStyle(11)->htmlTag, "sub") << "11 is below the baseline";
}

// Byte 0xe9 becomes the two bytes c3 a9. The last argument decides what a byte 10 turns into: the
// visible line feed symbol, e2 90 8a, when true, and a real newline when false.
TEST(Presentation, DocumentBytesBecomeUtf8) {
  std::string s;
  appendDocumentChar(s, 'A', true);
  appendDocumentChar(s, 0xe9, true);
  appendDocumentChar(s, 10, true);
  appendDocumentChar(s, 10, false);
  EXPECT_EQ(s, "A\xc3\xa9\xe2\x90\x8a\n");
}

}  // namespace

namespace {

// A sink that runs out of memory at its third paragraph end.
class Exhausted : public OutputSink {
 public:
  void onBreak(int32_t, int32_t) override {
    // Only the third call throws. A fourth would raise the count to 4 without throwing, so a final
    // count of 3 proves that nothing came after the exception.
    if (++breaks == 3) throw std::bad_alloc();
  }
  int breaks = 0;
};

// An exception from the sink must not escape from readChunk: the read reports End, and readFailure
// then tells this end from a normal one.
TEST(Session, ASinkThatThrowsEndsTheReadWithItsReason) {
  ScratchDir dir;
  const std::string path = (dir / "e.wm").string();
  hostt::writeFile(path, hostt::everythingDocument());
  for (bool chunked : {false, true}) {
    std::string error;
    auto s = Session::create(library(), path, error);
    ASSERT_TRUE(s) << error;
    Exhausted sink;
    s->setSink(&sink);
    ASSERT_TRUE(s->open());
    s->setStopAtParagraphs(chunked);
    int reads = 0;
    while (s->readChunk() != ChunkEnd::End) ++reads;
    EXPECT_EQ(sink.breaks, 3) << "nothing reached the sink once it threw";
    // With stops on, two paragraphs can pass before the throw, so only a few reads may return
    // anything but End; straight through, the same limit holds easily.
    EXPECT_LE(reads, 3) << chunked;
    EXPECT_EQ(readFailure(*s), "out of memory") << chunked;
  }
}

}  // namespace
