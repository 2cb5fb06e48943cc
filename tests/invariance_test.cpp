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

// ---------------------------------------------------------------- random documents

class RandomDoc {
 public:
  explicit RandomDoc(uint32_t seed) : rng_(seed) {}

  Prologues prologues() const {
    return emptyListBeforeAnyList_ ? Prologues::kMayOmitTabs : Prologues::kAnnounceAll;
  }

  Bytes build() {
    if (chance(80)) addFormat();
    const int elements = pick(20, 200);
    for (int i = 0; i < elements; ++i) {
      if (doc_.openRecordDataSize() > 1300) doc_.record();
      addElement();
    }
    if (chance(50)) doc_.paragraphEnd();
    if (!sawFormat_) addFormat();  // identification needs one
    return doc_.build();
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(int percent) { return pick(1, 100) <= percent; }
  uint8_t anyByte() { return static_cast<uint8_t>(pick(0, 255)); }
  uint8_t printable() { return static_cast<uint8_t>(pick(32, 126)); }
  Bytes printables(int lo, int hi) {
    Bytes b(static_cast<size_t>(pick(lo, hi)));
    for (uint8_t& c : b) c = printable();
    return b;
  }
  Bytes anyBytes(int lo, int hi) {
    Bytes b(static_cast<size_t>(pick(lo, hi)));
    for (uint8_t& c : b) c = anyByte();
    return b;
  }

  void addFormat() {
    sawFormat_ = true;
    Format f;
    bool hasList = false;
    bool wantAlign = false;
    bool emptyList = false;
    const int subRecords = pick(0, 6);
    for (int i = 0; i < subRecords; ++i) {
      switch (pick(0, 9)) {
        case 0:
        case 1: {
          std::vector<uint16_t> cols(static_cast<size_t>(chance(10) ? pick(95, 120) : pick(1, 10)));
          for (uint16_t& c : cols) c = static_cast<uint16_t>(pick(1, 80));
          std::sort(cols.begin(), cols.end());
          f.tabs(cols);
          hasList = true;
          break;
        }
        case 2:
          f.tabCount(0, {});
          if (!haveTabList_ && !hasList) emptyList = true;
          break;
        case 3: {
          std::vector<uint16_t> m(static_cast<size_t>(pick(0, 3)));
          for (uint16_t& v : m) v = static_cast<uint16_t>(pick(0, 90));
          f.margins(m);
          break;
        }
        case 4: f.lineSpacing(static_cast<uint8_t>(pick(0, 4))); break;
        case 5: f.halfLineSpacing(static_cast<uint8_t>(pick(0, 9))); break;
        case 6: wantAlign = true; break;
        case 7: {
          std::vector<uint16_t> v(static_cast<size_t>(pick(0, 3)));
          for (uint16_t& x : v) x = static_cast<uint16_t>(pick(0, 65535));
          const uint8_t codes[] = {0, 4, 6, 11, 12, 100, 255};
          f.skipped(codes[pick(0, 6)], v);
          break;
        }
        case 8: f.linesPerPage().superscript(); break;
        default: {
          const Bytes t = printables(0, 12);
          f.header(std::string(t.begin(), t.end()));
          break;
        }
      }
    }
    if (wantAlign) {
      if (!hasList) {
        f.tabs({static_cast<uint16_t>(pick(1, 20)), static_cast<uint16_t>(pick(21, 40))});
        hasList = true;
      }
      std::vector<uint8_t> chars(static_cast<size_t>(pick(0, 12)));
      const char kAlign[] = ".,:-";
      for (uint8_t& c : chars) c = static_cast<uint8_t>(kAlign[pick(0, 3)]);
      f.alignChars(chars);
    }
    const int lengthByte = chance(80) ? 0 : (chance(70) ? pick(3, 60) : pick(1, 2));
    doc_.format(f, static_cast<uint8_t>(lengthByte));
    const bool read = lengthByte != 1 && lengthByte != 2;
    if (emptyList && read) emptyListBeforeAnyList_ = true;
    if (hasList && read) haveTabList_ = true;
  }

  void addElement() {
    switch (pick(0, 29)) {
      case 0:
      case 1:
      case 2: {
        const Bytes t = printables(1, 20);
        doc_.bytes(t);
        break;
      }
      case 3: {
        const uint8_t controls[] = {0, 1, 2, 3, 5, 6, 7, 10, 11, 12, 4, 128, 200, 255};
        doc_.byte(controls[pick(0, 13)]);
        break;
      }
      case 4: doc_.tab(); break;
      case 5:
      case 6:
        if (haveTabList_) doc_.decimalTab();
        break;
      case 7:
      case 8: doc_.paragraphEnd(chance(60)); break;
      case 9: doc_.armSoftEnd(); break;
      case 10: doc_.softEnd(); break;
      case 11: doc_.attr4On(); break;
      case 12: doc_.attr4Off(); break;
      case 13: doc_.charAttrs(static_cast<uint8_t>(pick(0, 3) << 5), static_cast<char>(printable())); break;
      case 14: {
        const Bytes chars = printables(0, 5);
        doc_.shifted(static_cast<uint8_t>(pick(0, 15)), std::string(chars.begin(), chars.end()));
        break;
      }
      case 15: {
        const uint8_t k = static_cast<uint8_t>(pick(0, 3));
        Bytes params{k, anyByte()};
        for (int i = 1; i < k; ++i) params.push_back(anyByte());
        doc_.escape(wmformat::kEscAttr12Char, params);
        break;
      }
      case 16: doc_.number(static_cast<uint16_t>(pick(0, 65535))); break;
      case 17: doc_.lineEnd(); break;
      case 18: doc_.paraMode(); break;
      case 19: doc_.indent(static_cast<uint8_t>(pick(0, 40))); break;
      case 20: doc_.embedded(static_cast<char>(anyByte())); break;
      case 21: {
        const auto& types = wmformat::kPassedOverTypes;
        doc_.escape(types[static_cast<size_t>(pick(0, static_cast<int>(types.size()) - 1))], anyBytes(0, 6));
        break;
      }
      case 22: {
        const auto& types = wmformat::kRecordDroppingTypes;
        doc_.escape(types[static_cast<size_t>(pick(0, static_cast<int>(types.size()) - 1))], anyBytes(0, 4))
            .bytes(anyBytes(0, 4))
            .record();
        break;
      }
      case 23: doc_.escape(12, printables(0, 3)); break;
      case 24: {
        const uint8_t types[] = {0, 29, 40, 255};
        doc_.escape(types[pick(0, 3)], printables(0, 3));
        break;
      }
      case 25: addFormat(); break;
      case 26:
        doc_.escapeWithLength(static_cast<uint8_t>(pick(1, 2)), wmformat::kEscFormatRecord, anyBytes(0, 5))
            .record();
        break;
      case 27: doc_.record(); break;
      default: doc_.text("word ");
    }
  }

  std::mt19937 rng_;
  DocBuilder doc_;
  bool haveTabList_ = false;
  bool sawFormat_ = false;
  bool emptyListBeforeAnyList_ = false;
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
  RandomDoc random(seed);
  const Bytes doc = random.build();
  checkInvariance(doc, seed, random.prologues());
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
