// The structural identification: verdicts on documents built byte by byte,
// on every document the writer, wmwrite and the test kit make and every
// cut of them, fed whole and in parts; and reading from a path.
#include "host/forensics/identification.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "testkit/hostile_documents.h"
#include "tests/host/host_fixtures.h"
#include "tools/wmwrite/markup.h"

using namespace wmhost;
using wmwriter::Bytes;
using wmwriter::DocBuilder;
using DocFormat = wmwriter::Format;

namespace {

// Hands the bytes over in chunks of the given size, the last one shorter, and stops as soon as
// feed returns false. An empty input never reaches feed, so finish alone gives its verdict.
Identification fedInParts(const Bytes& b, size_t part) {
  Identifier id;
  for (size_t i = 0; i < b.size(); i += part) {
    if (!id.feed({b.data() + i, std::min(part, b.size() - i)})) break;
  }
  return id.finish();
}

// Returns the verdict of the one-call form after comparing it with five chunked runs. Sizes 1, 2
// and 3 put chunk ends inside the two-byte length field and inside the format escape, while 1000
// puts many records in one chunk. Callers then need to assert only on the returned value.
Identification checked(const Bytes& b) {
  const Identification whole = identify(b);
  for (size_t part : {1, 2, 3, 7, 1000}) {
    const Identification p = fedInParts(b, part);
    EXPECT_EQ(p.verdict, whole.verdict) << part;
    EXPECT_EQ(p.evidence, whole.evidence) << part;
    EXPECT_EQ(p.offset, whole.offset) << part;
    EXPECT_EQ(p.goodRecords, whole.goodRecords) << part;
  }
  return whole;
}

// Takes ints so that characters and numbers mix in one list without narrowing errors; a value
// above 255 would lose its high bits in the cast.
Bytes bytesOf(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<uint8_t>(x));
  return b;
}

// The offsets 25, 30, 35 and 40 in the verdict table depend on these exact records. A text record
// here costs its characters plus 5 bytes, so "Hello" and "World" take 10 each after the 15 of the
// format record, 35 in all.
Bytes plainDocument() {
  DocBuilder d;
  d.format(DocFormat().tabs({5, 10}));
  d.text("Hello").paragraphEnd();
  d.text("World").paragraphEnd();
  return d.build();
}

// Builds n records of 9 bytes each, "line" plus 5, with no format record among them, so record n
// starts at 9 * n counting from zero.
Bytes textRecords(int n) {
  DocBuilder d;
  for (int i = 0; i < n; ++i) d.text("line").paragraphEnd();
  return d.build();
}

// For a damaged file, offset is where the unusable record starts; for a document it is the file's
// size; where no format record turned up, it is the end of the records that were read, such as 27
// after three of 9 bytes.
struct Case {
  const char* name;
  Bytes bytes;
  Verdict verdict;
  Basis basis;
  uint64_t offset;
  uint64_t goodRecords;
  const char* evidence;  // a part of it
};

TEST(Identification, VerdictsOnBuiltFiles) {
  const Bytes doc = plainDocument();  // records at 0 (15 bytes), 15 (10), 25 (10)
  Bytes withJunk = doc;
  withJunk.insert(withJunk.end(), {0x41, 0x42, 0x43});
  Bytes cut = doc;
  // Byte 30 lies inside the third record, which spans 25 to 35, so two good records remain before
  // the cut.
  cut.resize(30);
  Bytes zeroPadded = doc;
  zeroPadded.resize(doc.size() + 10, 0);
  Bytes zeroPaddedThenText = zeroPadded;
  // Shrinking the padded copy from 45 to 40 bytes leaves five zeros, which puts the 'A' at offset
  // 40, the offset the evidence must name.
  zeroPaddedThenText.resize(doc.size() + 5);
  zeroPaddedThenText.push_back('A');
  DocBuilder before;
  // The two titles have 25 and 17 characters, so their records take 30 and 22 bytes and the format
  // record starts at 52.
  before.text("a title before the layout").paragraphEnd();
  before.text("and a second line").paragraphEnd();
  before.format(DocFormat().margins({5, 60}));
  before.text("text").paragraphEnd();
  DocBuilder lengthByteOne;
  lengthByteOne.format(DocFormat().tabs({5}), 1);
  lengthByteOne.text("x").paragraphEnd();
  // The bytes 27, 0, 2 look like a format escape but follow an 'a'. Only an escape directly after
  // the length field makes a format record, so this one must not count.
  Bytes midRecordFormat = wmwriter::recordOf(bytesOf({'a', 27, 0, 2, 0, 0}));

  // Length fields are two bytes, high byte first, and count themselves. They must lie between 5
  // and 1535, so "He" reads 72 * 256 + 101 = 18533 and is refused. The rows cut at 4 and 5 bytes
  // pin the border between no document and a damaged one: the fifth byte is the escape's type.
  const std::vector<Case> cases = {
      {"empty", {}, Verdict::not_wordmarc, Basis::signature, 0, 0, "the file is empty"},
      {"a document", doc, Verdict::document, Basis::structure, doc.size(), 3,
       "its 3 records reach exactly to the end of the file, the format record at offset 0"},
      {"format record after text", before.build(), Verdict::document, Basis::structure, before.build().size(),
       4, "the format record at offset 52"},
      {"format escape of length byte 1", lengthByteOne.build(), Verdict::document, Basis::structure,
       lengthByteOne.build().size(), 2, ""},
      {"cut inside a record", cut, Verdict::damaged, Basis::structure, 25, 2,
       "cut short: it ends inside the record at offset 25"},
      {"cut inside the length field", Bytes(doc.begin(), doc.begin() + 26), Verdict::damaged,
       Basis::structure, 25, 2, "cut short"},
      {"cut inside the format record", Bytes(doc.begin(), doc.begin() + 5), Verdict::damaged,
       Basis::structure, 0, 0, "cut short: it ends inside the record at offset 0"},
      {"cut before the format record shows", Bytes(doc.begin(), doc.begin() + 4), Verdict::not_wordmarc,
       Basis::signature, 0, 0, "it ends inside the record at offset 0, before any format record"},
      {"bytes after the last record", withJunk, Verdict::damaged, Basis::structure, doc.size(), 3,
       "the record chain breaks at offset 35 after 3 records: the length field there reads 16706, more than"},
      {"zeros after the last record", zeroPadded, Verdict::document, Basis::structure, zeroPadded.size(), 3,
       "its 3 records end at offset 35, zero bytes pad the 10 after them to the end of the file, the format "
       "record at offset 0"},
      {"zeros, then anything else", zeroPaddedThenText, Verdict::damaged, Basis::structure, doc.size(), 3,
       "the length field there reads 0, and byte 65 at offset 40 is not zero padding"},
      {"one zero byte: a length field cut short", hostile::concat(doc, bytesOf({0})), Verdict::damaged,
       Basis::structure, doc.size(), 3, "cut short: it ends inside the record at offset 35"},
      {"a text file", bytesOf({'H', 'e', 'l', 'l', 'o', '\n'}), Verdict::not_wordmarc, Basis::signature, 0, 0,
       "it does not begin with a record: its first length field reads 18533, more than the 1535 bytes"},
      {"a high byte above 5", bytesOf({6, 0, 27, 0, 2}), Verdict::not_wordmarc, Basis::signature, 0, 0,
       "reads 1536"},
      {"a first length below 5", bytesOf({0, 4, 27, 0, 2, 0, 0}), Verdict::not_wordmarc, Basis::signature, 0,
       0, "reads 4, less than"},
      {"records and no format record", textRecords(3), Verdict::not_wordmarc, Basis::structure, 27, 3,
       "none of its 3 records is a format record"},
      {"no format record in the first 16", textRecords(40), Verdict::not_wordmarc, Basis::structure, 16 * 9,
       16, "none of its first 16 records is a format record"},
      {"a break before any format record", hostile::concat(textRecords(2), bytesOf({0x50, 0x4b, 3, 4})),
       Verdict::not_wordmarc, Basis::structure, 18, 2,
       "breaks at offset 18 after 2 records, before any format"},
      {"a format escape inside a record", midRecordFormat, Verdict::not_wordmarc, Basis::structure, 10, 1,
       "its one record is not a format record"},
      {"a format escape in a record too short for it", bytesOf({0, 6, 27, 0, 0, 0}), Verdict::not_wordmarc,
       Basis::structure, 6, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Identification r = checked(c.bytes);
    EXPECT_EQ(r.verdict, c.verdict) << r.evidence;
    EXPECT_EQ(r.basis, c.basis) << r.evidence;
    EXPECT_EQ(r.offset, c.offset) << r.evidence;
    EXPECT_EQ(r.goodRecords, c.goodRecords) << r.evidence;
    // An empty expected string is found in anything, so rows with "" leave the wording of the
    // evidence open.
    EXPECT_NE(r.evidence.find(c.evidence), std::string::npos) << r.evidence;
  }
}

// Feeding a file in parts of any sizes gives the verdict of the whole, on
// mutated documents and random bytes alike, and the bytes it says it read
// are all it needed.
TEST(Identification, PartsNeverChangeTheVerdict) {
  // The fixed seed makes each run test the same files, so a failure can be repeated.
  std::mt19937 rng(20);
  std::vector<Bytes> files;
  for (const hostile::NamedDocument& d : hostile::seedDocuments()) files.push_back(d.bytes);
  // Taken before mutated files are appended, so each mutation starts from an original seed and not
  // from an earlier mutation.
  const size_t documents = files.size();
  for (int i = 0; i < 400; ++i) {
    Bytes b = files[rng() % documents];
    // Counts down from 0 to 3 through zero, so one to four bytes are overwritten. The empty check
    // keeps the modulo from dividing by zero.
    for (int k = static_cast<int>(rng() % 4); k >= 0 && !b.empty(); --k)
      b[rng() % b.size()] = static_cast<uint8_t>(rng());
    // About a third of the files are cut to any length from zero to their full size; the + 1 also
    // keeps the modulo valid for an empty file.
    if (rng() % 3 == 0) b.resize(rng() % (b.size() + 1));
    files.push_back(b);
  }
  for (int i = 0; i < 100; ++i) {
    Bytes b(rng() % 3000);
    // About one byte in seven is drawn from 0 to 5, the range a length field's high byte may have,
    // so that random files get past the first check more often than uniform bytes would.
    for (uint8_t& x : b) x = static_cast<uint8_t>(rng() % 7 == 0 ? rng() % 6 : rng());
    files.push_back(b);
  }
  for (const Bytes& b : files) {
    const Identification whole = identify(b);
    Identifier id;
    // The step is drawn anew on each round, 1 to 64 bytes, so the loop advances by n in its body.
    for (size_t i = 0; i < b.size();) {
      const size_t n = std::min<size_t>(1 + rng() % 64, b.size() - i);
      if (!id.feed({b.data() + i, n})) break;
      i += n;
    }
    const Identification parts = id.finish();
    ASSERT_EQ(parts.verdict, whole.verdict);
    ASSERT_EQ(parts.evidence, whole.evidence);
    ASSERT_EQ(parts.offset, whole.offset);
    // What it read settles it: the file cut there has the same verdict.
    if (whole.verdict != Verdict::document) {
      // For the bytes "%PDF-1" bytesRead is 2, so "%P" alone must give the same evidence.
      // Documents are left out because their verdict depends on where the file ends.
      const Identification cut = identify({b.data(), static_cast<size_t>(whole.bytesRead)});
      ASSERT_EQ(cut.evidence, whole.evidence);
    }
  }
}

TEST(Identification, StopsReadingOnceSettled) {
  Identifier id;
  const Bytes text = bytesOf({'%', 'P', 'D', 'F', '-', '1'});
  EXPECT_FALSE(id.feed(text));
  // The first length field, 0x25 0x50, reads 9552 and is above 1535. The other four bytes came in
  // the same call but must not be counted as read.
  EXPECT_EQ(id.finish().bytesRead, 2u);
  Identifier doc;
  // More bytes could still change the verdict, since junk after the last record makes the file
  // damaged, so feed has to keep asking.
  EXPECT_TRUE(doc.feed(plainDocument()));  // a document is read to its end
}

// Every document made here is one; a cut inside a record past the format
// record's first bytes is a damaged one, a cut before them none. A cut at a
// record boundary leaves a whole document of fewer records: nothing in the
// format marks the last record.
void expectDocumentAndCuts(const std::string& name, const Bytes& doc) {
  SCOPED_TRACE(name);
  const Identification whole = checked(doc);
  // A failed ASSERT leaves only this helper, so the caller's loop goes on to its next document. It
  // must come before the walk below, which trusts the length fields.
  ASSERT_EQ(whole.verdict, Verdict::document) << whole.evidence;
  ASSERT_TRUE(whole.formatRecord);
  std::set<size_t> boundaries;
  // Steps from record to record by the length fields. The document must end with its last record:
  // zero padding would read as length 0 and the walk would never advance.
  for (size_t pos = 0; pos < doc.size(); pos += doc[pos] * 256u + doc[pos + 1]) boundaries.insert(pos);
  const uint64_t shows = *whole.formatRecord + 5;  // length field, ESC, length byte, type
  for (size_t n = 1; n < doc.size(); ++n) {
    const Identification r = identify({doc.data(), n});
    // The format record is tested first because a boundary before it does not make a document:
    // with that record at 52, a cut at 30 is still none. For the plain document, a cut at 4 is
    // none, at 5 damaged, at 15 a document and at 16 damaged.
    const Verdict expected = n < shows                  ? Verdict::not_wordmarc
                             : boundaries.count(n) != 0 ? Verdict::document
                                                        : Verdict::damaged;
    ASSERT_EQ(r.verdict, expected) << "cut at " << n << ": " << r.evidence;
  }
}

TEST(Identification, SamplesAndTheirCuts) {
  for (const char* name : {"letter", "report", "table", "escapes"}) {
    const std::string bytes = hostt::readFile(std::string(WMF_SOURCE_DIR) + "/samples/" + name + ".wm");
    expectDocumentAndCuts(name, Bytes(bytes.begin(), bytes.end()));
  }
}

TEST(Identification, WmwriteDocumentsAndTheirCuts) {
  for (const char* name : {"letter", "report", "table", "escapes"}) {
    const std::string source = hostt::readFile(std::string(WMF_SOURCE_DIR) + "/samples/" + name + ".wmt");
    const wmwrite::Result r = wmwrite::translate(source);
    ASSERT_TRUE(r.ok) << name << ": " << r.error.reason;
    expectDocumentAndCuts(std::string(name) + ".wmt", r.document);
  }
  // The empty source is held to the same rule as the others: its translation must contain a format
  // record.
  for (const char* source :
       {"", "one line", "@tabs 5 10\n@align . .\n\nTotal{dtab}12.50\n", "a\n\n@margins 5 60\n\nb\n"}) {
    const wmwrite::Result r = wmwrite::translate(source);
    ASSERT_TRUE(r.ok) << source << ": " << r.error.reason;
    expectDocumentAndCuts(source, r.document);
  }
}

TEST(Identification, TestKitDocuments) {
  // The kit's broken seeds are broken on purpose; what each is called is
  // part of what this test pins down.
  const std::map<std::string, Verdict> broken = {{"short_records", Verdict::damaged},
                                                 {"broken", Verdict::damaged},
                                                 {"not_wordmarc", Verdict::not_wordmarc}};
  for (const hostile::NamedDocument& d : hostile::seedDocuments()) {
    // Seeds are matched by name, so a new seed that is broken on purpose needs an entry in the
    // map; without one it is held to being a whole document.
    if (auto it = broken.find(d.name); it != broken.end()) {
      const Identification r = checked(d.bytes);
      EXPECT_EQ(r.verdict, it->second) << d.name << ": " << r.evidence;
      continue;
    }
    expectDocumentAndCuts(d.name, d.bytes);
  }
}

TEST(Identification, FromAPath) {
  hostt::ScratchDir dir;
  hostt::writeFile(dir / "a.wm", plainDocument());
  std::string error;
  auto r = identifyFile((dir / "a.wm").string(), error);
  ASSERT_TRUE(r) << error;
  EXPECT_EQ(r->verdict, Verdict::document);
  EXPECT_FALSE(identifyFile((dir / "missing.wm").string(), error));
  EXPECT_EQ(error, "not found");
  EXPECT_FALSE(identifyFile(dir.path().string(), error));
  EXPECT_EQ(error, "not readable (a directory)");
  // Larger than the first read, and cut in the second.
  DocBuilder big;
  big.format(DocFormat());
  for (int i = 0; i < 2000; ++i) big.text("a longer paragraph of text").paragraphEnd();
  Bytes bytes = big.build();
  // Each paragraph's record has 26 + 5 = 31 bytes, so taking off 3 ends the file inside the last
  // record and not at a boundary, where it would still be a document.
  bytes.resize(bytes.size() - 3);
  hostt::writeFile(dir / "big.wm", bytes);
  r = identifyFile((dir / "big.wm").string(), error);
  ASSERT_TRUE(r) << error;
  EXPECT_EQ(r->verdict, Verdict::damaged) << r->evidence;
  // Reading from disk must give the same wording as identifying the same bytes in memory.
  EXPECT_EQ(r->evidence, identify(bytes).evidence);
}

// The quick question a viewer asks: a damaged document is one too, and a
// file that is none has the verdict identifyFile gives it.
TEST(Identification, WhetherAPathIsWordMarc) {
  hostt::ScratchDir dir;
  DocBuilder big;
  big.format(DocFormat());
  for (int i = 0; i < 2000; ++i) big.text("a longer paragraph of text").paragraphEnd();
  Bytes cut = big.build();
  cut.resize(cut.size() - 3);
  // The 20 text records exceed the 16 searched for a format record, so "none.wm" is settled before
  // its end, while "empty.wm" has nothing to read at all.
  const struct {
    const char* name;
    Bytes bytes;
    bool wordMarc;
  } cases[] = {
      {"whole.wm", plainDocument(), true},
      {"cut.wm", cut, true},
      {"none.wm", textRecords(20), false},
      {"empty.wm", {}, false},
  };
  for (const auto& c : cases) {
    hostt::writeFile(dir / c.name, c.bytes);
    std::string error;
    Identification none;
    const std::optional<bool> r = isWordMarcFile((dir / c.name).string(), error, none);
    // Tests that there is an answer, not what it is: an empty optional means the file could not be
    // read, and a value of false means it was read and is none.
    ASSERT_TRUE(r) << c.name << ": " << error;
    EXPECT_EQ(*r, c.wordMarc) << c.name;
    // The last argument is checked only for a negative answer, where it must carry the full
    // identification.
    if (!c.wordMarc) {
      EXPECT_EQ(none.verdict, Verdict::not_wordmarc) << c.name;
      EXPECT_EQ(none.evidence, identify(c.bytes).evidence) << c.name;
    }
  }
  std::string error;
  Identification none;
  // Passes only for an empty optional; an answer of false would hold a value and fail here.
  EXPECT_FALSE(isWordMarcFile((dir / "missing.wm").string(), error, none));
  EXPECT_EQ(error, "not found");
}

}  // namespace
