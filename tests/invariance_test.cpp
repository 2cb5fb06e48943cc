// Reading must not depend on where the host stops. For each document, a host
// model that applies every output call to its state gives the same lines
// (a) when the break routine never stops the read, (b) when it stops at
// every break and reading resumes, (c) when the restart points taken at
// every stop are restored in a shuffled order, each chunk read from its own
// point and the chunks put back in document order, and (d) when no break
// routine is registered and one call reads everything.
//
// The documents are well formed: every escape and sub-record lies inside its
// record; no byte 8 comes before the first tab list of one or more stops; a
// format record that sets alignment characters also carries such a tab list.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "testkit/random_document.h"
#include "tests/support/host_model.h"
#include "tests/support/read_helpers.h"

using namespace wmt;

namespace {

constexpr int kMaxChunks = 100000;

// One straight read: paragraph ends go on, the end of the data stops.
Calls readStraight(const Bytes& doc) {
  TestHost host(doc);
  if (host.open() != 0) {
    ADD_FAILURE() << "the open failed";
    return {};
  }
  host.rec.onBreak = Recorder::stopAtEnd();
  return host.read();
}

// One read with no break routine registered.
Calls readWithoutBreakRoutine(const Bytes& doc) {
  TestHost host(doc);
  if (host.open() != 0) {
    ADD_FAILURE() << "the open failed";
    return {};
  }
  VwSetSoRtn(VW_SO_BREAK, nullptr, host.proc);
  return host.read();
}

struct Chunks {
  std::vector<Calls> chunks;         // chunk i in document order
  std::vector<RestartPoint> points;  // points[i]: where chunk i starts
};

// Stops at every break; a restart point before every chunk.
Chunks readStoppingEverywhere(const Bytes& doc) {
  Chunks out;
  TestHost host(doc);
  if (host.open() != 0) return out;
  host.rec.onBreak = Recorder::stopAlways();
  for (int i = 0; i < kMaxChunks; ++i) {
    out.points.push_back(host.takePoint());
    out.chunks.push_back(host.read());
    if (host.atEnd()) break;
  }
  return out;
}

// Restores the points in a shuffled order and reads one chunk from each.
std::vector<Calls> readFromShuffledPoints(const Bytes& doc, const std::vector<RestartPoint>& points,
                                          uint32_t seed) {
  std::vector<Calls> chunks(points.size());
  TestHost host(doc);
  if (host.open() != 0) return chunks;
  host.rec.onBreak = Recorder::stopAlways();
  std::vector<size_t> order(points.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::mt19937 rng(seed);
  std::shuffle(order.begin(), order.end(), rng);
  for (size_t i : order) {
    if (host.restore(points[i]) != 0) ADD_FAILURE() << "restoring point " << i << " failed";
    Calls chunk = host.read();
    chunks[i].insert(chunks[i].end(), chunk.begin(), chunk.end());
  }
  return chunks;
}

Calls joined(const std::vector<Calls>& chunks) {
  Calls all;
  for (const Calls& c : chunks) all.insert(all.end(), c.begin(), c.end());
  return all;
}

Lines withoutBreaks(const Lines& modelLines) {
  Lines out;
  for (const std::string& l : modelLines)
    if (l.rfind("break ", 0) != 0) out.push_back(l);
  return out;
}

// Names the first line (of the model, or call) where two readings part,
// with a little context.
template <typename Line>
::testing::AssertionResult sameLines(const std::vector<Line>& want, const std::vector<Line>& got) {
  const size_t n = std::min(want.size(), got.size());
  size_t i = 0;
  while (i < n && want[i] == got[i]) ++i;
  if (i == n && want.size() == got.size()) return ::testing::AssertionSuccess();
  auto r = ::testing::AssertionFailure();
  r << "the lines part at line " << i << " (of " << want.size() << " and " << got.size() << ")\n";
  for (size_t k = (i > 2 ? i - 2 : 0); k < i + 3; ++k) {
    r << "  [" << k << "] want: ";
    if (k < want.size())
      r << want[k];
    else
      r << "<none>";
    r << "\n  [" << k << "]  got: ";
    if (k < got.size())
      r << got[k];
    else
      r << "<none>";
    r << "\n";
  }
  return r;
}

// Whether a chunk's prologue announces the whole state: it does, except for
// the tab stops that a list of count 0 announces before any list of one or
// more stops (tabPos then holds 100 zeros that no prologue re-reads).
enum class Prologues { kAnnounceAll, kMayOmitTabs };

void checkInvariance(const Bytes& doc, uint32_t seed, Prologues prologues) {
  const Calls straightCalls = readStraight(doc);
  ASSERT_FALSE(straightCalls.empty());
  ASSERT_EQ(straightCalls.back(), SoBreak(2, 0));
  const Lines want = HostModel::of(straightCalls);

  const Chunks stopped = readStoppingEverywhere(doc);
  ASSERT_FALSE(stopped.chunks.empty());
  EXPECT_TRUE(sameLines(want, HostModel::of(joined(stopped.chunks)))) << "stopping at every break";

  const std::vector<Calls> shuffled = readFromShuffledPoints(doc, stopped.points, seed);
  EXPECT_TRUE(sameLines(want, HostModel::of(joined(shuffled)))) << "restart points in a shuffled order";
  // A restored point continues exactly as the read after it was taken did.
  for (size_t i = 0; i < shuffled.size(); ++i)
    EXPECT_TRUE(sameLines(stopped.chunks[i], shuffled[i])) << "chunk " << i << " read from its point";

  EXPECT_TRUE(sameLines(withoutBreaks(want), HostModel::of(readWithoutBreakRoutine(doc))))
      << "no break routine registered";

  if (prologues == Prologues::kAnnounceAll) {
    EXPECT_TRUE(sameLines(want, HostModel::ofFreshChunks(shuffled))) << "a host that forgets at every chunk";
  }
}

// ---------------------------------------------------------------- corpus

struct CorpusDoc {
  const char* name;
  std::function<void(DocBuilder&)> build;
  Prologues prologues = Prologues::kAnnounceAll;
};

const CorpusDoc kCorpus[] = {
    {"attributes across paragraphs",
     [](DocBuilder& d) {
       d.format(Format().margins({3, 70}).lineSpacing(1));
       d.text("plain ").attr4On().text("bold").paragraphEnd();
       d.text("still bold").charAttrs(0x60, 'x').paragraphEnd();
       d.text("y").attr4Off().text("z").shifted(2, "lo").shifted(9, "hi").shifted(7, "mid").paragraphEnd();
       d.charAttrs(0x40, 'a').tab().charAttrs(0x40, 'b').paragraphEnd();
       d.text("q").attr12Char('e').number(256).number(0xFFFF).number(0x8000).embedded('!').paragraphEnd();
     }},
    {"indents and paragraph modes at stops",
     [](DocBuilder& d) {
       d.format(Format());
       d.indent(1).text("indented").paragraphEnd();
       d.text("not indented").paragraphEnd();
       d.paraMode().indent(3).text("mode three").paragraphEnd();
       d.paraMode().text("closed by type 3").lineEnd().text("after").paragraphEnd();
       d.paraMode().text("to the end").paragraphEnd();
       d.text("last");
     }},
    {"soft paragraph ends",
     [](DocBuilder& d) {
       d.format(Format().tabs({4, 8, 12}));
       d.armSoftEnd();
       d.paraMode()
           .indent(2)
           .text("soft")
           .softEnd()
           .text("after soft")
           .softEnd()
           .text("ignored 4")
           .paragraphEnd();
       d.armSoftEnd();
       d.text("a")
           .decimalTab()
           .text("1.5")
           .softEnd()
           .decimalTab()
           .text("2.5")
           .tab()
           .decimalTab()
           .paragraphEnd();
     }},
    {"paragraph ends in the middle of records",
     [](DocBuilder& d) {
       d.format(Format().tabs({5, 10}).alignChars({'.', ','}));
       d.text("one").paragraphEnd(false).text("two").paragraphEnd(false).attr4On().text("three");
       d.paragraphEnd(false).decimalTab().text("4.5").paragraphEnd(false).indent(0).text("x").paragraphEnd();
       d.escape(1, {13, 13, 13})
           .text("skipped 13s")
           .paragraphEnd(false)
           .escape(12, {'p', 'q'})
           .paragraphEnd();
     }},
    {"decimal tabs and tab kinds",
     [](DocBuilder& d) {
       d.format(Format().tabs({5, 10, 15, 20}).alignChars({'.', ',', '.', ':'}));
       d.text("A").decimalTab().text("1.25").decimalTab().text("2").paragraphEnd();
       d.text("B").tab().decimalTab().text("3").paragraphEnd();
       d.decimalTab().tab().decimalTab().paragraphEnd();
       d.text("C").decimalTab().lineEnd().decimalTab().tab().decimalTab().paragraphEnd();
       d.format(Format().tabs({6, 12}).alignChars({',', ','}));
       d.text("D").decimalTab().text("9").paragraphEnd();
       d.format(Format().tabCount(0, {}).margins({2}));
       d.text("E").tab().decimalTab().tab().decimalTab().decimalTab().paragraphEnd();
     }},
    {"format records in the text",
     [](DocBuilder& d) {
       d.format(Format().tabCount(0, {}).halfLineSpacing(3));
       d.text("before any list").paragraphEnd();
       std::vector<uint16_t> many;
       for (uint16_t i = 1; i <= 120; ++i) many.push_back(i);
       d.format(Format().tabs(many).margins({1, 2, 3}).skipped(4, {1, 2}).linesPerPage().superscript().header(
           "hd"));
       d.text("many stops").decimalTab().paragraphEnd();
       d.format(Format().tabs({3}).tabs({7, 9}).skipped(0, {}).skipped(200, {5}).margins({}), 4);
       d.text("two lists").paragraphEnd();
       d.escapeWithLength(1, 2, {1, 1, 0, 5}).record();
       d.text("dropped format").paragraphEnd();
     },
     Prologues::kMayOmitTabs},
    {"a long line of decimal tabs",
     [](DocBuilder& d) {
       d.format(Format().tabs({2, 4, 6, 8, 10, 12}).alignChars({'.', '.', '.', '.', '.', '.'}));
       for (int r = 0; r < 4; ++r) {
         for (int i = 0; i < 300; ++i) d.decimalTab().lineEnd();
         d.record();
       }
       d.text("end").paragraphEnd();
     }},
    // Lists whose count promises more values than their record holds:
    // read as the re-read reads them, then on at the record's end.
    {"overstated tab lists",
     [](DocBuilder& d) {
       d.format(Format().tabs({4, 8}));
       d.text("a\tb").paragraphEnd();
       d.format(Format().raw({1, 3, 0, 5}));
       d.text("EF\t").paragraphEnd().text("x\ty").paragraphEnd();
       d.format(Format().margins({2}).raw({1, 1}));
       d.text("GH\t").paragraphEnd().text("x\ty").paragraphEnd();
       d.format(Format().raw({1, 200, 0, 5}));
       d.text("end\t").paragraphEnd().text("x\ty").paragraphEnd();
     }},
    {"escapes passed over",
     [](DocBuilder& d) {
       d.format(Format());
       for (uint8_t type : wmformat::kPassedOverTypes) d.escape(type, {8, 9, 13, 27});
       d.text("a").escape(0, {'b'}).escape(29, {'c'}).escape(200, {'d'}).paragraphEnd();
       for (uint8_t type : wmformat::kRecordDroppingTypes)
         d.text("x").escape(type, {13}).text("gone").record();
       d.text("end").paragraphEnd();
     }},
};

class CorpusInvariance : public ::testing::TestWithParam<size_t> {};

TEST_P(CorpusInvariance, SameLinesWhereverTheHostStops) {
  const CorpusDoc& c = kCorpus[GetParam()];
  SCOPED_TRACE(c.name);
  DocBuilder d;
  c.build(d);
  checkInvariance(d.build(), static_cast<uint32_t>(GetParam()) + 1, c.prologues);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusInvariance, ::testing::Range<size_t>(0, std::size(kCorpus)));

class RandomInvariance : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RandomInvariance, SameLinesWhereverTheHostStops) {
  const uint32_t seed = GetParam();
  SCOPED_TRACE("seed " + std::to_string(seed));
  const randomdoc::Malformed doc = randomdoc::malformed(seed);
  checkInvariance(doc.bytes, seed,
                  doc.emptyListBeforeAnyList ? Prologues::kMayOmitTabs : Prologues::kAnnounceAll);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomInvariance, ::testing::Range<uint32_t>(1, 301));

// The model itself must see the difference a lost state makes: without the
// re-announcement after a restore, a chunk read from a point would carry
// the state of whatever chunk the host read before it.
TEST(HostModel, SeesAStateThatIsNotAnnounced) {
  const Calls straight = {SoAttr(4, 1), SoChar(65), SoBreak(1, 0), SoChar(66)};
  const Calls lost = {SoAttr(4, 1), SoChar(65), SoBreak(1, 0), SoAttr(4, 0), SoChar(66)};
  EXPECT_FALSE(sameLines(HostModel::of(straight), HostModel::of(lost)));
  const Calls tabs = {SoTabsBegin(), stopLine(4, 46, 1440), SoTabsEnd(), SoSpecial(1, 1)};
  const Calls plainTabs = {SoTabsBegin(), stopLine(1, 0, 1440), SoTabsEnd(), SoSpecial(1, 1)};
  EXPECT_FALSE(sameLines(HostModel::of(tabs), HostModel::of(plainTabs)));
}

}  // namespace
