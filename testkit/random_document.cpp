/*
 * Turns a 32-bit seed into documents, and for some of them a second form such as markup text. Each
 * generator owns one draw engine and takes each decision from it in sequence, so the result
 * depends on the number and order of the draws: one draw added, dropped or moved changes what
 * follows it. StdDraw drives the malformed documents, the prose and the paragraphs, FastDraw the
 * benchmark documents, and PythonDraw the markup. The writers choose the elements, and DocBuilder
 * lays them out as records.
 */
#include "testkit/random_document.h"

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string_view>

#include "format/codes.h"

namespace randomdoc {
namespace {

using wmwriter::DocBuilder;
using wmwriter::Format;

// ------------------------------------------------------------ engines

// std::mt19937 through std::uniform_int_distribution.
class StdDraw {
 public:
  explicit StdDraw(uint32_t seed) : rng_(seed) {}
  // How the engine's output maps to the range is left to the standard library, so a seed may give
  // other documents under another library. A new distribution for each call carries nothing over
  // between draws. lo must not exceed hi.
  int in(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool oneIn(int n) { return in(1, n) == 1; }
  // With p = 80 the draws 1 to 80 pass and 81 to 100 do not; 0 never passes and 100 always does.
  bool percent(int p) { return in(1, 100) <= p; }

 private:
  std::mt19937 rng_;
};

// The xorshift64 of the benchmark documents.
class FastDraw {
 public:
  // The seed changes only the low 32 bits. The upper half of the constant stays, so the state does
  // not start at zero, from which xorshift would give nothing but zeros.
  explicit FastDraw(uint32_t seed) : state_(0x9E3779B97F4A7C15ull ^ seed) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<uint32_t>(state_ >> 32);
  }
  // Uniform in [lo, hi].
  uint32_t in(uint32_t lo, uint32_t hi) { return lo + next() % (hi - lo + 1); }
  bool oneIn(uint32_t n) { return next() % n == 0; }

 private:
  uint64_t state_;
};

// std::mt19937 as Python's random.Random(seed) seeds and draws it: the state
// of init_by_array over the seed's one 32-bit word, integers below n by
// rejection over the top bits, floats of 53 bits.
class PythonDraw {
 public:
  explicit PythonDraw(uint32_t seed) {
    SeedWords words{seed};
    // Seeding from a sequence asks it for the 624 words of the engine's state and takes them
    // unmixed, so generate() can hand over a finished state.
    rng_.seed(words);
  }
  int below(int n) {
    // k is the bit length of n. For n = 12 it is 4: the top four bits give 0 to 15, and 12 to 15
    // are drawn again. For n = 8 it is also 4, not 3, as in Python, so half of the draws are
    // rejected. The engine thus moves by a varying number of steps. n must be at least 1, since k
    // = 0 would shift by 32.
    int k = 0;
    while ((n >> k) != 0) ++k;
    for (;;) {
      const auto r = static_cast<int>(rng_() >> (32 - k));
      if (r < n) return r;
    }
  }
  // hi is left out, unlike in the in() of the other engines: range(5, 40) gives 5 to 39.
  int range(int lo, int hi) { return lo + below(hi - lo); }  // randrange(lo, hi)
  double random() {
    // a has 27 bits and b has 26, so a * 2^26 + b stays below 2^53 and the result lies in [0, 1).
    // Two statements keep a drawn before b.
    const auto a = static_cast<uint32_t>(rng_() >> 5);
    const auto b = static_cast<uint32_t>(rng_() >> 6);
    return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
  }
  template <typename T, size_t N>
  const T& choice(const T (&items)[N]) {
    return items[below(static_cast<int>(N))];
  }
  char choice(std::string_view chars) {
    return chars[static_cast<size_t>(below(static_cast<int>(chars.size())))];
  }
  // sample(range(lo, hi), k) where hi - lo > 21 and k <= 5: draws again on
  // a repeat.
  std::vector<int> sample(int lo, int hi, int k) {
    // The values come back in the order drawn, so a caller that needs them ascending sorts them. k
    // must not exceed hi - lo, or the search for an unused value would not end.
    std::vector<int> out;
    std::set<int> taken;
    for (int i = 0; i < k; ++i) {
      int j = below(hi - lo);
      while (taken.count(j) != 0) j = below(hi - lo);
      taken.insert(j);
      out.push_back(lo + j);
    }
    return out;
  }

 private:
  // A seed sequence whose words are the state init_by_array leaves.
  struct SeedWords {
    using result_type = uint32_t;
    uint32_t seed;
    template <typename It>
    void generate(It begin, It end) const {
      constexpr size_t kN = 624;
      uint32_t mt[kN];
      mt[0] = 19650218u;
      for (size_t i = 1; i < kN; ++i)
        mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + static_cast<uint32_t>(i);
      size_t i = 1;
      for (size_t k = kN; k > 0; --k) {
        // With a key of a single word the key index stays 0, so each step adds the seed alone and
        // no index.
        mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525u)) + seed;
        if (++i >= kN) {
          // The next step starts at i = 1 and reads mt[i - 1], so the last word is carried round
          // to slot 0 first.
          mt[0] = mt[kN - 1];
          i = 1;
        }
      }
      // Goes on from the i the first pass left. 624 steps from 1 pass the end once and stop at 2,
      // so this pass begins at word 2 and ends with word 1. Resetting i here would give another
      // state.
      for (size_t k = kN - 1; k > 0; --k) {
        mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1566083941u)) - static_cast<uint32_t>(i);
        if (++i >= kN) {
          mt[0] = mt[kN - 1];
          i = 1;
        }
      }
      // The top bit is set whatever the seed, so the state cannot be all zero.
      mt[0] = 0x80000000u;
      std::copy(mt, mt + std::min<size_t>(kN, static_cast<size_t>(end - begin)), begin);
    }
  };
  std::mt19937 rng_;
};

// Copies by range, so zero bytes are kept as characters.
std::string bytesAsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

// ------------------------------------------------------------ malformed

namespace {

// Strings elements together with little regard for whether they fit, but keeps two rules: a format
// record is written somewhere, and a decimal tab comes only after a tab list that counts as read.
// haveTabList_ and sawFormat_ carry these rules from element to element. A writer serves for one
// build(), since doc_ and the flags are not reset.
class MalformedWriter {
 public:
  explicit MalformedWriter(uint32_t seed) : draw_(seed) {}

  Malformed build() {
    // One seed in five starts without a format, so text may come before the first one.
    if (draw_.percent(80)) addFormat();
    const int elements = draw_.in(20, 200);
    for (int i = 0; i < elements; ++i) {
      // Tested before each element, so a record can pass 1300 bytes by the length of one element.
      if (doc_.openRecordDataSize() > 1300) doc_.record();
      addElement();
    }
    // The other half of the documents stop without a paragraph end of their own.
    if (draw_.percent(50)) doc_.paragraphEnd();
    if (!sawFormat_) addFormat();  // identification needs one
    // Read after the format above, which may itself be the one that sets the flag.
    return {doc_.build(), emptyListBeforeAnyList_};
  }

 private:
  uint8_t anyByte() { return static_cast<uint8_t>(draw_.in(0, 255)); }
  uint8_t printable() { return static_cast<uint8_t>(draw_.in(32, 126)); }
  Bytes printables(int lo, int hi) {
    Bytes b(static_cast<size_t>(draw_.in(lo, hi)));
    for (uint8_t& c : b) c = printable();
    return b;
  }
  Bytes anyBytes(int lo, int hi) {
    Bytes b(static_cast<size_t>(draw_.in(lo, hi)));
    for (uint8_t& c : b) c = anyByte();
    return b;
  }
  template <typename T, size_t N>
  T oneOf(const std::array<T, N>& items) {
    return items[static_cast<size_t>(draw_.in(0, static_cast<int>(N) - 1))];
  }

  // Writes up to six sub-records in any order and with repeats. The flags local to the call
  // describe this record; they reach the members only at the end, once the length byte is known.
  void addFormat() {
    sawFormat_ = true;
    Format f;
    bool hasList = false;
    bool wantAlign = false;
    bool emptyList = false;
    const int subRecords = draw_.in(0, 6);
    for (int i = 0; i < subRecords; ++i) {
      switch (draw_.in(0, 9)) {
        case 0:
        case 1: {
          // One list in ten has 95 to 120 stops, which lies on both sides of the 100 that
          // TabListTracker accepts. The count is drawn before the columns.
          std::vector<uint16_t> cols(
              static_cast<size_t>(draw_.percent(10) ? draw_.in(95, 120) : draw_.in(1, 10)));
          for (uint16_t& c : cols) c = static_cast<uint16_t>(draw_.in(1, 80));
          // Ascending, but equal columns stay: 12, 5, 12 becomes 5, 12, 12.
          std::sort(cols.begin(), cols.end());
          f.tabs(cols);
          hasList = true;
          break;
        }
        case 2:
          f.tabCount(0, {});
          // Counts only when no list came before it, in an earlier record or in this one. A list
          // later in the same record does not take it back.
          if (!haveTabList_ && !hasList) emptyList = true;
          break;
        case 3: {
          std::vector<uint16_t> m(static_cast<size_t>(draw_.in(0, 3)));
          for (uint16_t& v : m) v = static_cast<uint16_t>(draw_.in(0, 90));
          f.margins(m);
          break;
        }
        case 4: f.lineSpacing(static_cast<uint8_t>(draw_.in(0, 4))); break;
        case 5: f.halfLineSpacing(static_cast<uint8_t>(draw_.in(0, 9))); break;
        // Only noted here, because the alignment characters go in after the loop, when it is known
        // whether the record has a list.
        case 6: wantAlign = true; break;
        case 7: {
          std::vector<uint16_t> v(static_cast<size_t>(draw_.in(0, 3)));
          for (uint16_t& x : v) x = static_cast<uint16_t>(draw_.in(0, 65535));
          f.skipped(oneOf(std::array<uint8_t, 7>{0, 4, 6, 11, 12, 100, 255}), v);
          break;
        }
        case 8: f.linesPerPage().superscript(); break;
        default: f.header(bytesAsText(printables(0, 12))); break;
      }
    }
    if (wantAlign) {
      // The characters need a list in the same record, whatever earlier records held. The two
      // ranges do not overlap, so the stops are ascending without a sort.
      if (!hasList) {
        f.tabs({static_cast<uint16_t>(draw_.in(1, 20)), static_cast<uint16_t>(draw_.in(21, 40))});
        hasList = true;
      }
      // Drawn without regard to the number of stops, so there may be too few characters, too many
      // or none.
      std::vector<uint8_t> chars(static_cast<size_t>(draw_.in(0, 12)));
      for (uint8_t& c : chars) c = oneOf(std::array<uint8_t, 4>{'.', ',', ':', '-'});
      f.alignChars(chars);
    }
    // Gives 0 in 80 of 100 cases, 3 to 60 in 14, and 1 or 2 in 6.
    const int lengthByte = draw_.percent(80) ? 0 : (draw_.percent(70) ? draw_.in(3, 60) : draw_.in(1, 2));
    doc_.format(f, static_cast<uint8_t>(lengthByte));
    // With length byte 1 or 2 the record counts as not read and its lists change no member. If
    // they did, addElement() would write decimal tabs with no list behind them.
    const bool read = lengthByte != 1 && lengthByte != 2;
    if (emptyList && read) emptyListBeforeAnyList_ = true;
    if (hasList && read) haveTabList_ = true;
  }

  void addElement() {
    // A kind with more labels comes more often: text from printables() has three of the thirty
    // values, and 28 and 29 fall to the default.
    switch (draw_.in(0, 29)) {
      case 0:
      case 1:
      case 2: doc_.bytes(printables(1, 20)); break;
      case 3:
        doc_.byte(oneOf(std::array<uint8_t, 14>{0, 1, 2, 3, 5, 6, 7, 10, 11, 12, 4, 128, 200, 255}));
        break;
      case 4: doc_.tab(); break;
      case 5:
      case 6:
        // Until a list counts as read this element writes nothing, though its draw is spent.
        if (haveTabList_) doc_.decimalTab();
        break;
      case 7:
      case 8: doc_.paragraphEnd(draw_.percent(60)); break;
      case 9: doc_.armSoftEnd(); break;
      case 10: doc_.softEnd(); break;
      case 11: doc_.attr4On(); break;
      case 12: doc_.attr4Off(); break;
      // Where a call takes two drawn arguments, the later one is drawn
      // first: the order the documents were first made in, written out so
      // that every compiler keeps it.
      case 13: {
        const auto ch = static_cast<char>(printable());
        doc_.charAttrs(static_cast<uint8_t>(draw_.in(0, 3) << 5), ch);
        break;
      }
      case 14: {
        const Bytes chars = printables(0, 5);
        doc_.shifted(static_cast<uint8_t>(draw_.in(0, 15)), bytesAsText(chars));
        break;
      }
      case 15: {
        // k comes first and tells how many bytes follow: k = 3 gives 3 and three bytes. For k = 0
        // one byte follows all the same.
        const auto k = static_cast<uint8_t>(draw_.in(0, 3));
        Bytes params{k, anyByte()};
        for (int i = 1; i < k; ++i) params.push_back(anyByte());
        doc_.escape(wmformat::kEscAttr12Char, params);
        break;
      }
      case 16: doc_.number(static_cast<uint16_t>(draw_.in(0, 65535))); break;
      case 17: doc_.lineEnd(); break;
      case 18: doc_.paraMode(); break;
      case 19: doc_.indent(static_cast<uint8_t>(draw_.in(0, 40))); break;
      case 20: doc_.embedded(static_cast<char>(anyByte())); break;
      case 21: {
        const Bytes params = anyBytes(0, 6);
        doc_.escape(oneOf(wmformat::kPassedOverTypes), params);
        break;
      }
      case 22: {
        const Bytes params = anyBytes(0, 4);
        // The left call is evaluated before the arguments of the next one (the rule since C++17),
        // so the type is drawn before the trailing bytes. Those bytes stand in the same record,
        // behind the escape.
        doc_.escape(oneOf(wmformat::kRecordDroppingTypes), params).bytes(anyBytes(0, 4)).record();
        break;
      }
      case 23: doc_.escape(12, printables(0, 3)); break;
      case 24: {
        const Bytes params = printables(0, 3);
        doc_.escape(oneOf(std::array<uint8_t, 4>{0, 29, 40, 255}), params);
        break;
      }
      case 25: addFormat(); break;
      case 26: {
        const Bytes params = anyBytes(0, 5);
        // Goes round addFormat() and sets no flag, so it neither allows decimal tabs nor spares
        // build() its final format.
        doc_.escapeWithLength(static_cast<uint8_t>(draw_.in(1, 2)), wmformat::kEscFormatRecord, params)
            .record();
        break;
      }
      case 27: doc_.record(); break;
      default: doc_.text("word ");
    }
  }

  StdDraw draw_;
  DocBuilder doc_;
  bool haveTabList_ = false;
  bool sawFormat_ = false;
  bool emptyListBeforeAnyList_ = false;
};

}  // namespace

Malformed malformed(uint32_t seed) { return MalformedWriter(seed).build(); }

// ------------------------------------------------------------ prose

namespace {

// Besides plain words there are strings that Markdown or HTML would take for markup, list numbers,
// and two words with Latin-1 bytes. Words are picked by index, so a change to the table changes
// the documents of existing seeds. A hex escape takes in all hex digits after it, so a new word
// with such a digit there needs its literal split.
const char* const kProseWords[] = {
    "the",    "works", "order", "paper", "ink",  "Eastport", "ledger",  "quay", "press", "stock", "week",
    "1.",     "2)",    "-",     "+",     "*",    "#",        ">",       "%",    ":",     "a.",    "(b)",
    "iv.",    "_x_",   "`c`",   "[n]",   "<t>",  "&amp;",    "~s~",     "^2^",  "$5",    "@name", "a|b",
    "back\\", "--",    "...",   "=",     "===",  "---",      "1986.",   "Ms.",  "P.S.",  "{x}",   "!",
    "'q'",    "\"d\"", "e.g.",  "12.50", "3,25", "caf\xe9",  "na\xefve"};

// Writes well-formed documents. A format comes first, so every table has tab stops, and every
// block but a format ends its own paragraph.
class ProseWriter {
 public:
  explicit ProseWriter(uint32_t seed) : draw_(seed) {}

  Bytes document() {
    DocBuilder doc;
    doc.format(format());
    for (int p = in(20, 50); p > 0; --p) {
      const int what = in(1, 12);
      // Of twelve blocks, on average one is a new format, one a table, one an empty paragraph and
      // nine are prose.
      if (what == 1) {
        doc.format(format());
      } else if (what == 2) {
        tabRows(doc);
      } else if (what == 3) {
        doc.paragraphEnd();
      } else {
        if (chance(6)) doc.indent(static_cast<uint8_t>(in(1, 8)));
        if (chance(6)) doc.paraMode();
        if (chance(5)) doc.tab();
        prose(doc, in(1, 60));
        doc.paragraphEnd();
      }
    }
    return doc.build();
  }

 private:
  int in(int lo, int hi) { return draw_.in(lo, hi); }
  bool chance(int n) { return draw_.oneIn(n); }
  const char* word() { return kProseWords[in(0, static_cast<int>(std::size(kProseWords)) - 1)]; }

  Format format() {
    std::vector<uint16_t> stops;
    std::vector<uint8_t> align;
    // Starts at 12 to 24 and goes on by 6 to 14 up to column 79 or the sixth stop. Even the widest
    // draws give four stops (24, 38, 52, 66), enough for the three columns of tabRows().
    for (uint16_t c = static_cast<uint16_t>(in(12, 24)); c < 80 && stops.size() < 6;
         c = static_cast<uint16_t>(c + in(6, 14))) {
      stops.push_back(c);
      // One character for each stop, a comma for about one in three.
      align.push_back(chance(3) ? ',' : '.');
    }
    Format f;
    f.tabs(stops).alignChars(align).margins(
        {static_cast<uint16_t>(in(1, 12)), static_cast<uint16_t>(in(50, 90))});
    if (chance(3))
      f.halfLineSpacing(static_cast<uint8_t>(in(2, 4)));
    else
      f.lineSpacing(1);
    return f;
  }

  // Words with markup around some of them; a line break now and then.
  void prose(DocBuilder& doc, int words) {
    for (int k = 0; k < words; ++k) {
      if (k > 0) doc.text(" ");
      // Seven of the forty values make something other than a plain word. Value 6 at k = 0 falls
      // to the plain word, so a paragraph's words do not open with a line break.
      const int what = in(1, 40);
      if (what == 1) {
        doc.attr4On().text(word()).attr4Off();
      } else if (what == 2) {
        // The selectors 10 and 4 are those that MarkupWriter tags as above and below.
        doc.shifted(chance(2) ? 10 : 4, "2");
      } else if (what == 3) {
        doc.charAttrs(chance(2) ? 0x40 : 0x20, 'u');
      } else if (what == 4) {
        doc.attr12Char('x');
      } else if (what == 5) {
        doc.byte(static_cast<uint8_t>(in(5, 7)));
      } else if (what == 6 && k > 0) {
        doc.lineEnd();
        if (chance(2)) doc.paraMode();
        doc.text(word());
      } else if (what == 7) {
        doc.number(static_cast<uint16_t>(in(0, 3000)));
      } else {
        doc.text(word());
      }
      // Closes the record after the 40th word, so a paragraph of 60 words is spread over two
      // records.
      if (k % 40 == 39) doc.record();
    }
  }

  // A run of rows: a label, then numbers on decimal tabs from the first stop.
  void tabRows(DocBuilder& doc) {
    // Drawn once for the table, so its rows all have the same number of columns.
    const int columns = in(1, 3);
    for (int row = in(2, 5); row > 0; --row) {
      doc.text(word());
      for (int c = 0; c < columns; ++c) {
        // The fraction drawn before the whole, as the rows were first made.
        const std::string fraction = chance(2) ? "." + std::to_string(in(0, 99)) : "";
        doc.decimalTab().text(std::to_string(in(0, 999)) + fraction);
      }
      doc.paragraphEnd();
    }
  }

  StdDraw draw_;
};

}  // namespace

Bytes prose(uint32_t seed) { return ProseWriter(seed).document(); }

// ------------------------------------------------------------ typical and plain

namespace {

constexpr const char* kTypicalWords[] = {
    "the",     "of",     "and",      "to",     "a",      "in",    "for",     "is",     "on",   "that",
    "by",      "this",   "with",     "report", "annual", "total", "account", "budget", "plan", "office",
    "meeting", "review", "customer", "order",  "letter", "note",  "figure",  "table",  "page", "section"};
constexpr size_t kTypicalWordCount = std::size(kTypicalWords);

// Words and spaces, now and then a capital or a full stop.
std::string words(FastDraw& rng, size_t length) {
  std::string s;
  while (s.size() < length) {
    if (!s.empty()) s += rng.oneIn(12) ? ". " : " ";
    std::string w = kTypicalWords[rng.next() % kTypicalWordCount];
    // Every word of the table starts with a letter from a to z, which this sum needs: 't' becomes
    // 'T'.
    if (rng.oneIn(8)) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    s += w;
  }
  // Cuts to the exact length, if need be inside a word: for length 5, "the of" becomes "the o".
  s.resize(length);
  return s;
}

Format typicalFormat(FastDraw& rng) {
  std::vector<uint16_t> tabs;
  uint16_t column = static_cast<uint16_t>(rng.in(3, 6));
  // Ten stops, from 3 to 6 on in steps of 4 to 8, so the last lies between 39 and 78. The ten
  // alignment characters below match them one for one.
  for (int i = 0; i < 10; ++i) {
    tabs.push_back(column);
    column = static_cast<uint16_t>(column + rng.in(4, 8));
  }
  return Format()
      .tabs(tabs)
      .margins({static_cast<uint16_t>(rng.in(1, 10)), static_cast<uint16_t>(rng.in(60, 75))})
      .lineSpacing(static_cast<uint8_t>(rng.in(1, 2)))
      .alignChars({'.', '.', '.', '.', '.', ',', ',', '.', '.', '.'});
}

// One escape of `type` in text.
void addEscape(DocBuilder& doc, FastDraw& rng, uint8_t type) {
  using wmformat::EscapeClass;
  const auto letter = [&] { return static_cast<char>('a' + rng.in(0, 25)); };
  // type is an index into the table and must lie within it; drawEscapeType() gives 0 to 30.
  // Classes with a DocBuilder call of their own do not use type again, while the last two groups
  // write it as it is.
  switch (wmformat::kEscapeClasses[type]) {
    case EscapeClass::kLineBreak: doc.lineEnd(); break;
    case EscapeClass::kAttr4On: doc.attr4On(); break;
    case EscapeClass::kAttr4Off: doc.attr4Off(); break;
    case EscapeClass::kAttr12Char: doc.attr12Char(letter()); break;
    // Of two drawn arguments the later is drawn first, as the benchmark
    // document was first made.
    case EscapeClass::kCharAttrs: {
      const char ch = letter();
      // 0x40 in half of the cases, 0x20 and 0x60 in a quarter each. The second draw is made only
      // when the first one misses.
      doc.charAttrs(rng.oneIn(2) ? 0x40 : (rng.oneIn(2) ? 0x20 : 0x60), ch);
      break;
    }
    case EscapeClass::kShiftedRun: {
      const std::string run = words(rng, rng.in(1, 4));
      doc.shifted(rng.oneIn(2) ? 3 : 10, run);
      break;
    }
    case EscapeClass::kNumber: doc.number(static_cast<uint16_t>(rng.in(0, 20000))); break;
    case EscapeClass::kParaMode: doc.paraMode(); break;
    case EscapeClass::kIndent: doc.indent(static_cast<uint8_t>(rng.in(0, 6))); break;
    case EscapeClass::kEmbeddedChar: doc.embedded(letter()); break;
    case EscapeClass::kNone:  // types the text loop passes over without taking parameters
      doc.escape(type, {});
      break;
    case EscapeClass::kFormatRecord:  // not drawn: a format record comes as a record of its own
    case EscapeClass::kPassedOver:
    case EscapeClass::kArmSoftEnd:
    case EscapeClass::kDropsRecord:  // parameters skipped
      // A braced list is evaluated from left to right, so these two draws keep their order without
      // named values.
      doc.escape(type, {static_cast<uint8_t>(rng.in(0, 255)), static_cast<uint8_t>(rng.in(0, 255))});
      break;
  }
}

// Every type but the format record (2), which comes as a record of its own.
uint8_t drawEscapeType(FastDraw& rng, bool mayEndRecord) {
  // Draws again until a type is allowed. One that ends the record is refused in the last record of
  // a paragraph, because addRecord() still has to put the paragraph end there.
  for (;;) {
    const auto type = static_cast<uint8_t>(rng.in(0, 30));
    if (type == wmformat::kEscFormatRecord) continue;
    if (wmformat::ends_record(type) && !mayEndRecord) continue;
    return type;
  }
}

// About `dataBytes` data bytes of text with escapes; the last record of a
// paragraph ends with 13.
void addRecord(DocBuilder& doc, FastDraw& rng, size_t dataBytes, bool lastOfParagraph, bool& softEndArmed) {
  size_t taken = 0;
  bool ended = false;
  // The flag belongs to typical() and outlives the record, so the soft end may come several
  // records after the escape that armed it, even in another paragraph.
  if (softEndArmed && rng.oneIn(2)) {
    doc.text(words(rng, rng.in(5, 30))).softEnd();  // byte 4 ends the paragraph softly
    softEndArmed = false;
  }
  while (taken < dataBytes) {
    const size_t run = rng.in(1, 37);  // an escape every 20 bytes on average
    doc.text(words(rng, run));
    // An estimate: each escape counts as 3 bytes whatever it wrote, and a tab counts as none. The
    // loop tests before a round, so the last run may go past dataBytes.
    taken += run + 3;
    if (rng.oneIn(4)) doc.tab();
    const uint8_t type = drawEscapeType(rng, !lastOfParagraph);
    addEscape(doc, rng, type);
    if (wmformat::ends_record(type)) {
      // Closed at once, so that no text follows the escape in its record. `ended` then keeps the
      // code after the loop from closing a second one.
      doc.record();
      if (type == wmformat::kEscArmSoftEnd) softEndArmed = true;
      ended = true;
      break;
    }
  }
  if (lastOfParagraph) {
    doc.paragraphEnd();
  } else if (!ended) {
    doc.record();
  }
}

// "Item <tab-8> 123.45 <tab-8> 6.7" and a paragraph end.
void addDecimalTabLine(DocBuilder& doc, FastDraw& rng) {
  // Relies on the tab list of the format that typical() writes before any line; its ten stops are
  // enough for the three numbers.
  doc.text(words(rng, rng.in(4, 16)));
  for (uint32_t i = 0, n = rng.in(1, 3); i < n; ++i) {
    const std::string hundredths = std::to_string(rng.in(0, 99));  // drawn first, as first made
    doc.decimalTab().text(std::to_string(rng.in(0, 99999)) + "." + hundredths);
  }
  doc.paragraphEnd();
}

}  // namespace

// Builds whole paragraphs until the size is reached, so the result may exceed `bytes` by part of
// the last one. It is not cut to size, which could split a record; even for 0 bytes there is a
// format.
Bytes typical(size_t bytes, uint32_t seed) {
  FastDraw rng(seed);
  DocBuilder doc;
  doc.format(typicalFormat(rng));
  bool softEndArmed = false;
  // Every paragraph closes its records, so the built size is known here.
  while (doc.openRecordOffset() < bytes) {
    if (rng.oneIn(400)) doc.format(typicalFormat(rng));
    if (rng.oneIn(20)) {
      addDecimalTabLine(doc, rng);
      continue;
    }
    // A paragraph has one to five records of about 60 to 100 bytes, and only the last of them
    // writes the paragraph end.
    const uint32_t records = rng.in(1, 5);
    for (uint32_t r = 1; r <= records; ++r) addRecord(doc, rng, rng.in(60, 100), r == records, softEndArmed);
  }
  return doc.build();
}

Bytes plain(size_t bytes, uint32_t seed) {
  FastDraw rng(seed);
  Bytes out;
  // A line and its newline take at most 91 bytes and start below `bytes`, so the spare 128 bytes
  // keep the vector from growing again.
  out.reserve(bytes + 128);
  while (out.size() < bytes) {
    const std::string line = words(rng, rng.in(20, 90));
    out.insert(out.end(), line.begin(), line.end());
    out.push_back('\n');
  }
  // Cuts to the exact size, which may take away the last newline.
  out.resize(bytes);
  return out;
}

// ------------------------------------------------------------ paragraphs

std::vector<Paragraph> paragraphs(uint32_t seed, int count) {
  StdDraw draw(seed);
  const auto pick = [&](int lo, int hi) { return draw.in(lo, hi); };
  std::vector<Paragraph> out;
  for (int round = 0; round < count; ++round) {
    Paragraph p;
    // The first column is at most 8, so there is at least one stop. They ascend by 2 to 14 and
    // stay below 90; about one in three has its flag set.
    for (int column = pick(1, 8); column < 90; column += pick(2, 14))
      p.stops.push_back({column, pick(0, 2) == 0});
    // The left margin is at most 12 and the right one at least 24, so they cannot cross.
    p.leftMargin = pick(0, 12);
    p.rightMargin = pick(24, 80);
    for (int k = pick(1, 30); k > 0; --k) {
      // One piece in ten is a tab, one a line break, and the other eight are text. setOff is drawn
      // next for every kind, which keeps the draws in step.
      const int what = pick(0, 9);
      const bool setOff = pick(0, 3) == 0;
      if (what == 0) {
        p.pieces.push_back({Paragraph::Piece::kTab, {}, setOff, false});
      } else if (what == 1) {
        p.pieces.push_back({Paragraph::Piece::kLineBreak, {}, setOff, false});
      } else {
        std::string w(static_cast<size_t>(pick(1, 12)), 'a');
        // About one character in four is a full stop, so a word may have several, or nothing else.
        for (char& ch : w) ch = static_cast<char>(pick(0, 3) == 0 ? '.' : 'a' + pick(0, 25));
        // Only half of the pieces end in a space, so neighbouring pieces may run together into one
        // word.
        if (pick(0, 1)) w += " ";
        const bool bold = pick(0, 2) == 0;
        p.pieces.push_back({Paragraph::Piece::kText, w, setOff, bold});
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

// ------------------------------------------------------------ markup

namespace {

// UTF-8 here, unlike kProseWords: the markup keeps these bytes, while the document gets them
// through latin1(). A new word may hold only characters up to U+00FF.
const char* const kMarkupWords[] = {"the",         "letter", "order", "invoice", "paper", "weight", "grams",
                                    "box",         "ream",   "stock", "café",    "über",  "naïve",  "déjà",
                                    "12.50",       "3,75",   "total", "works",   "quay",  "mill",   "road",
                                    "Überweisung", "A.",     "B.",    "(note)",  "x-ray", "1987"};

// The Latin-1 bytes of UTF-8 text (whose characters all have one).
std::string latin1(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<uint8_t>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // Joins the low bits of the lead byte and of the byte after it: C3 A9 gives (3 << 6) | 0x29
      // = 0xE9. The second byte is then skipped.
      out.push_back(static_cast<char>(((c & 0x1F) << 6) | (static_cast<uint8_t>(s[i + 1]) & 0x3F)));
      ++i;
    }
  }
  return out;
}

// Draws the markup line by line and writes each line's bytes as wmwrite lays
// them out: a record per format change and per paragraph (none comes near
// the most a record holds, where wmwrite would split it).
class MarkupWriter {
 public:
  // Draws the whole document here; markup() and bytes() only read the result. Every step writes to
  // lines_ and doc_ side by side, which makes the two forms agree.
  MarkupWriter(uint32_t seed, int blocks) : draw_(seed) {
    lines_.push_back("# random document, seed " + std::to_string(seed));
    bool aligned = false;
    size_t stopCount = 0;
    // A count from the caller saves this draw, so the same seed then gives other blocks, even if
    // the number is the same.
    if (blocks <= 0) blocks = draw_.range(5, 40);
    for (int b = 0; b < blocks; ++b) {
      if (draw_.random() < 0.25) aligned = formatChange(stopCount);
      // The second random() is drawn only while the stops align, so swapping the two tests would
      // shift all later draws. `aligned` and stopCount hold until the next format change.
      if (aligned && draw_.random() < 0.3) {
        tableRow(stopCount);
      } else {
        prose();
        // The blank line that ends the paragraph in the markup. A table row needs none, as it
        // carries its own {par}.
        lines_.emplace_back();
      }
    }
  }

  std::string markup() const {
    std::string out;
    for (size_t i = 0; i < lines_.size(); ++i) out += (i > 0 ? "\n" : "") + lines_[i];
    return out + "\n";
  }
  Bytes bytes() const { return doc_.build(); }

 private:
  const char* word() { return draw_.choice(kMarkupWords); }

  // Margins, tab stops, now and then their alignment characters and a line
  // spacing: one run of format lines, one format record. Returns whether
  // the stops align (so that table rows may follow) and sets their count.
  bool formatChange(size_t& stopCount) {
    Format f;
    const int left = draw_.range(1, 20);
    // At least 20 columns right of the left margin: left = 19 gives 39 to 89.
    const int right = draw_.range(left + 20, 90);
    lines_.emplace_back();
    lines_.push_back("@margins " + std::to_string(left) + " " + std::to_string(right));
    f.margins({static_cast<uint16_t>(left), static_cast<uint16_t>(right)});
    const int count = draw_.range(1, 6);
    // The range spans at least 28 columns and count is at most 5, which meets the conditions of
    // sample(). Stops may lie up to 9 columns past the right margin.
    std::vector<int> stops = draw_.sample(left + 2, right + 10, count);
    std::sort(stops.begin(), stops.end());
    stopCount = stops.size();
    std::string line = "@tabs";
    for (int s : stops) line += " " + std::to_string(s);
    lines_.push_back(line);
    f.tabs(std::vector<uint16_t>(stops.begin(), stops.end()));
    const bool aligned = draw_.random() < 0.6;
    if (aligned) {
      line = "@align";
      std::vector<uint8_t> chars;
      // One character for each stop, added to the record and to the markup line from the same
      // draw.
      for (size_t i = 0; i < stops.size(); ++i) {
        chars.push_back(static_cast<uint8_t>(draw_.choice(std::string_view(".,"))));
        line += std::string(" ") + static_cast<char>(chars.back());
      }
      lines_.push_back(line);
      f.alignChars(chars);
    }
    if (draw_.random() < 0.5) {  // both spacings drawn, then one taken
      const int lines = draw_.range(1, 4);
      const int halfLines = draw_.range(1, 6);
      if (draw_.below(2) == 0) {
        lines_.push_back("@spacing " + std::to_string(lines));
        f.lineSpacing(static_cast<uint8_t>(lines));
      } else {
        lines_.push_back("@half-spacing " + std::to_string(halfLines));
        f.halfLineSpacing(static_cast<uint8_t>(halfLines));
      }
    }
    lines_.emplace_back();
    doc_.format(f);
    anyRecord_ = true;
    return aligned;
  }

  // A label and one to `stops` numbers on decimal tabs, ended by {par}.
  void tableRow(size_t stops) {
    // range() leaves out its upper end, so stops + 1 gives one cell to `stops` cells, never more
    // than there are tab stops.
    std::vector<std::string> cells(static_cast<size_t>(draw_.range(1, static_cast<int>(stops) + 1)));
    // All cells are drawn before the label, although the label is written first.
    for (std::string& cell : cells) {
      const int whole = draw_.range(0, 999);
      const char point = draw_.choice(std::string_view(".,"));
      const int hundredths = draw_.below(100);
      // Pads the hundredths to two digits: 12 and 7 give 12.07 or 12,07.
      cell = std::to_string(whole) + point + (hundredths < 10 ? "0" : "") + std::to_string(hundredths);
    }
    std::string line;
    paragraphStart();
    chars(line, word());
    for (const std::string& cell : cells) {
      item(line, "{dtab}", {wmformat::kDecimalTab});
      chars(line, cell);
    }
    line += "{par}";
    doc_.paragraphEnd();
    lines_.push_back(line);
  }

  // Words, specials and marked words joined by spaces, on one line; the
  // blank line after it ends the paragraph.
  void prose() {
    std::string line;
    paragraphStart();
    if (draw_.random() < 0.2) {
      const int columns = draw_.range(1, 12);
      // The markup counts columns from 1 and the document from 0: {indent 5} writes 4.
      escape(line, "{indent " + std::to_string(columns) + "}",
             [&](DocBuilder& d) { d.indent(static_cast<uint8_t>(columns - 1)); });
    }
    if (draw_.random() < 0.15) {
      part(line);
      escape(line, "{paramode}", [](DocBuilder& d) { d.paraMode(); });
    }
    for (int n = draw_.range(1, 40); n > 0; --n) {
      part(line);
      // Of a hundred parts about 20 are marked, 5 are tabs, 3 line breaks and 72 plain words.
      const double r = draw_.random();
      if (r < 0.2) {
        marked(line);
      } else if (r < 0.25) {
        item(line, "{tab}", {wmformat::kTab});
      } else if (r < 0.28) {
        escape(line, "{br}", [](DocBuilder& d) { d.lineEnd(); });
      } else {
        chars(line, word());
      }
    }
    doc_.paragraphEnd();
    lines_.push_back(line);
  }

  // The space between two parts of a prose line.
  void part(std::string& line) {
    if (!line.empty()) chars(line, " ");
  }

  // A word under one of the attributes, or a special.
  void marked(std::string& line) {
    // Drawn before the kind, and thus also for {number}, which does not use it.
    const std::string w = word();
    switch (draw_.below(12)) {
      case 0: perChar(line, "attr2", w, [](DocBuilder& d, char c) { d.charAttrs(0x40, c); }); break;
      case 1: perChar(line, "attr3", w, [](DocBuilder& d, char c) { d.charAttrs(0x20, c); }); break;
      case 2: perChar(line, "attr23", w, [](DocBuilder& d, char c) { d.charAttrs(0x60, c); }); break;
      case 3: shifted(line, "above", 10, w); break;
      case 4: shifted(line, "below", 4, w); break;
      case 5: perChar(line, "attr12", w, [](DocBuilder& d, char c) { d.attr12Char(c); }); break;
      case 6:
        escape(line, "{attr4}", [](DocBuilder& d) { d.attr4On(); });
        chars(line, w);
        escape(line, "{/attr4}", [](DocBuilder& d) { d.attr4Off(); });
        break;
      case 7: between(line, w, 7); break;  // required space
      case 8: between(line, w, 6); break;  // required hyphen
      case 9: between(line, w, 5); break;  // soft hyphen
      case 10: {
        // -500 to 4999. A negative value is stored as its 16-bit two's complement, so -500 is
        // written as 65036 while the markup keeps the sign.
        const int value = draw_.range(-500, 5000);
        escape(line, "{number " + std::to_string(value) + "}",
               [&](DocBuilder& d) { d.number(static_cast<uint16_t>(value)); });
        break;
      }
      default:  // spaces a reader of XML would collapse
        chars(line, w);
        for (int i = 0; i < 3; ++i) item(line, "\\ ", {' '});
        chars(line, word());
    }
  }

  void between(std::string& line, const std::string& w, uint8_t special) {
    // Both words touch the special byte, with no spaces between. The second word is drawn only
    // here.
    chars(line, w);
    item(line, "{byte " + std::to_string(special) + "}", {special});
    chars(line, word());
  }

  // {tag:WORD}: an escape per character.
  void perChar(std::string& line, const std::string& tag, const std::string& w,
               void (*one)(DocBuilder&, char)) {
    // The tag holds the UTF-8 word, while the document gets one escape for each Latin-1 byte:
    // "über" makes four escapes, not five.
    line += "{" + tag + ":" + w + "}";
    for (char c : latin1(w)) one(doc_, c);
  }

  // {above:WORD}, {below:WORD}: one escape, the full stops left out.
  void shifted(std::string& line, const std::string& tag, uint8_t selector, std::string w) {
    // "12.50" becomes "1250" in both forms, as the tag is built after this. No word consists of
    // full stops alone, so the run is not empty.
    std::erase(w, '.');
    escape(line, "{" + tag + ":" + w + "}", [&](DocBuilder& d) { d.shifted(selector, latin1(w)); });
  }

  // Like item() and escape(), adds one piece to the markup line and to the document in one go. A
  // new element should go through one of the three, so that neither form gets a piece the other
  // lacks.
  void chars(std::string& line, const std::string& text) {
    line += text;
    doc_.text(latin1(text));
  }
  void item(std::string& line, const std::string& markup, const Bytes& bytes) {
    line += markup;
    doc_.bytes(bytes);
  }
  // `write` runs before the return and is not kept, so its lambda may capture the caller's locals
  // by reference.
  void escape(std::string& line, const std::string& markup, const std::function<void(DocBuilder&)>& write) {
    line += markup;
    write(doc_);
  }

  // wmwrite puts an empty format record before a document's first text:
  // the reader recognises a document by its format record.
  void paragraphStart() {
    // formatChange() sets the flag too, so the empty record is written at most once, and not at
    // all when a format change comes first.
    if (!anyRecord_) doc_.format(Format());
    anyRecord_ = true;
  }

  PythonDraw draw_;
  std::vector<std::string> lines_;
  DocBuilder doc_;
  bool anyRecord_ = false;
};

}  // namespace

// Draws the document anew on each call, as markupBytes() does. The two results belong together
// only when both get the same seed and the same blocks.
std::string markup(uint32_t seed, int blocks) { return MarkupWriter(seed, blocks).markup(); }
Bytes markupBytes(uint32_t seed, int blocks) { return MarkupWriter(seed, blocks).bytes(); }

}  // namespace randomdoc
