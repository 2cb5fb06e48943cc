// Documents whose data ends inside a record, through the real wmview: one
// warning, a failure under --strict, a count in convert's summary; a
// document cut between two records reads as a whole one.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "host/forensics/truncation.h"
#include "tests/host/host_fixtures.h"

using hostt::lines;
using hostt::readFile;
using hostt::RunResult;
using hostt::runWmview;
using hostt::samples;
using hostt::ScratchDir;
using hostt::writeFile;
namespace fs = std::filesystem;

namespace {

// Follows "wmview: " and the file's name. It has no newline, so it can be compared with split
// lines as well as with whole output.
constexpr const char* kWarning = ": is cut short: it ends inside a record";

// Where the records of a document begin and end, by their length fields.
std::vector<size_t> recordBoundaries(const std::string& doc) {
  std::vector<size_t> at = {0};
  for (size_t pos = 0; pos + 1 < doc.size();) {
    // The length is two bytes, high byte first, and a first byte above 5 counts as 0: the bytes 1,
    // 44 give 300, while 9, 16 give 16.
    const size_t high = static_cast<unsigned char>(doc[pos]) > 5 ? 0 : static_cast<unsigned char>(doc[pos]);
    // A record takes at least 5 bytes, so 0, 0 moves on by 5 and the loop cannot stand still. For
    // a document that is cut, the last position can lie beyond its end.
    pos += std::max<size_t>(high * 256 + static_cast<unsigned char>(doc[pos + 1]), 5);
    at.push_back(pos);
  }
  return at;
}

TEST(DamagedDocument, EveryCutInsideARecordWarnsOnceAndACutBetweenRecordsDoesNot) {
  for (const fs::path& sample : samples()) {
    ScratchDir dir;
    const std::string whole = readFile(sample);
    const std::vector<size_t> boundaries = recordBoundaries(whole);
    // Checks the boundaries themselves: if the lengths did not add up to the file's size, the
    // expected warnings below would be worked out from wrong positions.
    ASSERT_EQ(boundaries.back(), whole.size()) << sample << " is whole";
    // Every cut in one run: the documents are read one after another.
    std::vector<std::string> args = {"--no-pager", "-f", "text"};
    // From one byte up to one less than the whole, so a sample of 100 bytes gives 99 files,
    // neither empty nor complete.
    for (size_t n = 1; n < whole.size(); ++n) {
      args.push_back((dir / ("cut-" + std::to_string(n))).string());
      writeFile(args.back(), whole.substr(0, n));
    }
    const RunResult r = runWmview(args, dir.path());
    const std::vector<std::string> said = lines(r.err);
    for (size_t n = 1; n < whole.size(); ++n) {
      const std::string name = (dir / ("cut-" + std::to_string(n))).string();
      // A cut refused as no document at all, with exactly one line saying so, is excused from the
      // warning check. The colon after the name keeps cut-1 from matching cut-12.
      if (std::count_if(said.begin(), said.end(), [&](const std::string& l) {
            return l.rfind("wmview: " + name + ": not a WordMARC document (", 0) == 0;
          }) == 1)
        continue;
      // With boundaries 0, 12 and 30, a cut at 12 leaves whole records and expects no warning,
      // while a cut at 13 expects one.
      const bool between = std::find(boundaries.begin(), boundaries.end(), n) != boundaries.end();
      EXPECT_EQ(std::count(said.begin(), said.end(), "wmview: " + name + kWarning), between ? 0 : 1)
          << sample.filename() << " cut at " << n;
    }
    // Only the shortest cuts are too short to be taken for documents.
    EXPECT_LE(
        std::count_if(said.begin(), said.end(),
                      [](const std::string& l) { return l.find("not a WordMARC") != std::string::npos; }),
        8)
        << r.err;
  }
}

TEST(DamagedDocument, TheWarningIsGivenInEveryFormAndFailsUnderStrict) {
  ScratchDir dir;
  const std::string whole = readFile(samples().front());
  writeFile(dir / "prefix.wm", whole.substr(0, 10));
  // Compared with all of standard error, so a second warning or any other message fails the case.
  const std::string warning = "wmview: " + (dir / "prefix.wm").string() + kWarning + "\n";
  // Each case needs at least two arguments, because the failure messages below print args[0] and
  // args[1].
  struct Case {
    std::vector<std::string> args;
  } cases[] = {
      {{"-f", "text"}},
      {{"-f", "html"}},
      {{"-f", "md"}},
      {{"-f", "json"}},
      {{"-f", "trace"}},
      {{"-f", "json", "--chunked"}},
      {{"-o", (dir / "out.txt").string()}},
      {{"-o", "-"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--no-pager"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back((dir / "prefix.wm").string());
    const RunResult warned = runWmview(args, dir.path());
    EXPECT_EQ(warned.status, 0) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(warned.err, warning) << c.args[0] << " " << c.args[1];
    // The run without --strict may have written this file. Removing it lets the last check speak
    // for the strict run alone; for cases without that output, removing nothing is no error.
    fs::remove(dir / "out.txt");
    args.insert(args.begin(), "--strict");
    const RunResult strict = runWmview(args, dir.path());
    EXPECT_EQ(strict.status, 1) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(strict.err, warning) << c.args[0] << " " << c.args[1];
    EXPECT_FALSE(fs::exists(dir / "out.txt")) << "--strict writes no output for a damaged document";
  }
  // The counterpart: --strict on a whole document succeeds and says nothing.
  const RunResult whole_ = runWmview({"--strict", "--no-pager", samples().front().string()}, dir.path());
  EXPECT_EQ(whole_.status, 0) << whole_.err;
  EXPECT_EQ(whole_.err, "");
}

TEST(DamagedDocument, ConvertCountsThemAndStrictFailsThem) {
  ScratchDir dir;
  const std::string whole = readFile(samples().front());
  writeFile(dir / "whole.wm", whole);
  writeFile(dir / "cut.wm", whole.substr(0, whole.size() - 3));
  RunResult r = runWmview(
      {"convert", "-d", (dir / "out").string(), (dir / "cut.wm").string(), (dir / "whole.wm").string()},
      dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("wmview: " + (dir / "cut.wm").string() + kWarning), std::string::npos) << r.err;
  // Without --strict the damaged document counts among the converted ones and is mentioned again
  // as damaged.
  EXPECT_NE(r.err.find("converted 2 of 2 documents, 1 ends inside a record"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(dir / "out" / "cut.txt"));

  // A new output folder, because cut.txt from the first run would make the check for its absence
  // meaningless.
  r = runWmview({"convert", "--strict", "-d", (dir / "strict").string(), (dir / "cut.wm").string(),
                 (dir / "whole.wm").string()},
                dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  // The cut document now counts twice, as failed and as ending inside a record, while whole.wm
  // after it is still converted.
  EXPECT_NE(r.err.find("converted 1 of 2 documents, 1 failed, 1 ends inside a record"), std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir / "strict" / "cut.txt"));
  EXPECT_TRUE(fs::exists(dir / "strict" / "whole.txt"));
}

}  // namespace

// The JSON model says where a cut document was cut, and that a whole one
// is whole; a chunk rendered alone does not know.
TEST(DamagedDocument, JsonTellsWhereTheDataWasCut) {
  ScratchDir dir;
  const fs::path letter = fs::path(WMF_SOURCE_DIR) / "samples" / "letter.wm";
  const std::string whole = readFile(letter);
  const std::vector<size_t> boundaries = recordBoundaries(whole);
  ASSERT_GE(boundaries.size(), 3u);
  // The last boundary is the end of the file and the one before it starts the last record, so the
  // third from the end starts the last record but one. With boundaries 0, 12, 30, 50 that is 12,
  // and the cut falls at 19; the record must be longer than 7 bytes for that to be inside it.
  const size_t recordStart = boundaries[boundaries.size() - 3];
  const size_t cut = recordStart + 7;
  writeFile(dir / "cut.wm", whole.substr(0, cut));
  // Keeps three answers apart: an object for damage, null for a document known to be whole, and
  // "absent" when the model has no such key.
  const auto damage = [&](const std::vector<std::string>& args) {
    const RunResult r = runWmview(args, dir.path());
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    return doc.contains("damage") ? doc.at("damage") : nlohmann::json("absent");
  };
  // The offset equals the length of the cut file, and recordOffset is where the unfinished record
  // starts.
  EXPECT_EQ(damage({"-f", "json", (dir / "cut.wm").string()}),
            nlohmann::json({{"endsInsideRecord", true}, {"offset", cut}, {"recordOffset", recordStart}}));
  EXPECT_EQ(damage({"-f", "json", letter.string()}), nullptr);
  EXPECT_EQ(damage({"-f", "json", "--chunked", letter.string()}), nullptr);
  EXPECT_EQ(damage({"-f", "json", "--chunk", "0", (dir / "cut.wm").string()}), "absent");
}

// The walk of the length fields reads the document a block at a time:
// records that straddle a block's end, and cuts just before, at and after
// one, find the record they cut as a walk a byte at a time would.
TEST(DamagedDocument, TheLengthFieldWalkFindsTheCutRecordAcrossBlocks) {
  std::mt19937 rng(7);
  std::string doc;
  while (doc.size() < 200000) {
    const size_t length = std::uniform_int_distribution<size_t>(5, 1535)(rng);
    doc += static_cast<char>(length >> 8);
    doc += static_cast<char>(length & 0xff);
    doc.append(length - 2, 'x');
  }
  const std::vector<size_t> bounds = recordBoundaries(doc);
  const std::set<size_t> whole(bounds.begin(), bounds.end());
  std::vector<size_t> cuts = {1, 2, 3};
  for (size_t block : {size_t{1} << 16, size_t{2} << 16}) {
    for (size_t at = block - 3; at <= block + 3; ++at) cuts.push_back(at);
    const size_t straddling = *std::prev(std::upper_bound(bounds.begin(), bounds.end(), block));
    for (size_t at = straddling; at <= straddling + 3; ++at) cuts.push_back(at);
  }
  for (size_t cut : cuts) {
    const std::optional<wmhost::RecordCut> t =
        wmhost::findRecordCut(wmhost::DocumentSource::memory(doc.data(), cut));
    ASSERT_EQ(t.has_value(), whole.count(cut) == 0) << cut;
    if (t) {
      EXPECT_EQ(t->dataEnd, cut);
      EXPECT_EQ(t->recordStart, *std::prev(std::lower_bound(bounds.begin(), bounds.end(), cut))) << cut;
    }
  }
}

// A file stored in whole sectors has zeros after its last record: the
// reader takes them as nothing, so the document is whole however many there
// are (the reader's own records over them end anywhere). One zero byte
// alone may be a length field cut short, and zeros followed by anything
// else are no padding: both stay damaged.
TEST(DamagedDocument, ZerosAfterTheLastRecordArePaddingNotACut) {
  ScratchDir dir;
  const fs::path letter = fs::path(WMF_SOURCE_DIR) / "samples" / "letter.wm";
  const std::string whole = readFile(letter);
  // The rendering without padding, which every padded copy taken as whole must reproduce exactly.
  const std::string text = runWmview({"-f", "text", "--no-pager", letter.string()}, dir.path()).out;
  // By the length rule in recordBoundaries, zeros read as records of 5 bytes: 235 make 47 exactly,
  // while 4097 leave 2 over. Neither remainder may count as a cut. The tails are built with a
  // count because a literal would end at its first zero.
  const struct {
    const char* what;
    std::string tail;
    bool damaged;
  } cases[] = {
      {"two zeros", std::string(2, '\0'), false},
      {"three zeros", std::string(3, '\0'), false},
      {"a sector's worth", std::string(235, '\0'), false},
      {"4 KiB and one", std::string(4097, '\0'), false},
      {"one zero byte", std::string(1, '\0'), true},
      {"zeros, then text", std::string(8, '\0') + "A", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir / "padded.wm";
    writeFile(file, whole + c.tail);
    // The exit status, the warning, the JSON model and identify must all give the same verdict on
    // the same file.
    const RunResult strict = runWmview({"--strict", "-f", "text", file.string()}, dir.path());
    EXPECT_EQ(strict.status, c.damaged ? 1 : 0) << strict.err;
    EXPECT_EQ(strict.err.find(kWarning) != std::string::npos, c.damaged) << strict.err;
    const RunResult json = runWmview({"-f", "json", file.string()}, dir.path());
    EXPECT_EQ(nlohmann::json::parse(json.out).at("damage").is_null(), !c.damaged);
    const RunResult id = runWmview({"identify", file.string()}, dir.path());
    EXPECT_EQ(id.out.find("damaged") != std::string::npos, c.damaged) << id.out;
    if (!c.damaged) {
      EXPECT_EQ(runWmview({"-f", "text", "--no-pager", file.string()}, dir.path()).out, text);
    }
  }
}

// The same walk riding on a read: fed the bytes as a read takes them, in
// any pieces, looking back, skipping ahead or stopping early, it finds what
// a walk a byte at a time over the file as it is at the end finds, also
// when the file grew or shrank after the read took its bytes.
namespace {

// The rule a byte at a time: the answer every way of feeding must give.
std::optional<wmhost::RecordCut> cutByteByByte(const std::string& doc) {
  const auto byte = [&](size_t at) { return static_cast<unsigned char>(doc[at]); };
  for (size_t pos = 0; pos < doc.size();) {
    if (pos + 1 == doc.size()) return wmhost::RecordCut{doc.size(), pos};
    if (pos > 0 && doc.find_first_not_of('\0', pos) == std::string::npos) return std::nullopt;
    const size_t high = byte(pos) > 5 ? 0 : byte(pos);
    const size_t next = pos + std::max<size_t>(high * 256 + byte(pos + 1), 5);
    if (next > doc.size()) return wmhost::RecordCut{doc.size(), pos};
    pos = next;
  }
  return std::nullopt;
}

struct Piece {
  size_t from, to;
};

}  // namespace

TEST(DamagedDocument, TheWalkRidingOnAReadFindsWhatAWholeWalkFinds) {
  std::mt19937 rng(11);
  std::string records;
  while (records.size() < 150000) {
    const size_t length = std::uniform_int_distribution<size_t>(5, 1535)(rng);
    records += static_cast<char>(length >> 8);
    records += static_cast<char>(length & 0xff);
    records.append(length - 2, 'x');
  }
  const std::vector<size_t> bounds = recordBoundaries(records);
  const std::string zeros(300, '\0');
  const struct {
    const char* name;
    std::string doc;
  } documents[] = {
      {"whole", records},
      {"cut inside a record", records.substr(0, bounds[bounds.size() / 2] + 17)},
      {"cut after a length byte", records.substr(0, bounds[bounds.size() / 3] + 1)},
      {"padded", records + zeros},
      {"zeros, then text", records + zeros + "A"},
  };
  // How a read takes the bytes of a document of n bytes.
  const struct {
    const char* name;
    std::vector<Piece> (*pieces)(size_t n);
  } reads[] = {
      {"in order, 2048 at a time",
       [](size_t n) {
         std::vector<Piece> p;
         for (size_t at = 0; at < n; at += 2048) p.push_back({at, std::min(n, at + 2048)});
         return p;
       }},
      {"a few bytes at a time, each looking back",
       [](size_t n) {
         std::vector<Piece> p;
         for (size_t at = 0, k = 0; at < n; at += 1 + k % 7, ++k)
           p.push_back({at > 3 ? at - 3 : 0, std::min(n, at + 1 + k % 7)});
         return p;
       }},
      {"skipping ahead in the middle",
       [](size_t n) {
         return std::vector<Piece>{{0, n / 3}, {n / 2, n}};
       }},
      {"stopping early",
       [](size_t n) {
         return std::vector<Piece>{{0, n / 2}};
       }},
      {"nothing", [](size_t) { return std::vector<Piece>{}; }},
  };
  for (const auto& d : documents) {
    for (const auto& r : reads) {
      // The read took the document, a longer one (the file shrank after)
      // or a shorter one (it grew after); the walk finishes over d.doc.
      for (const std::string& taken : {d.doc, d.doc + records, d.doc.substr(0, d.doc.size() - 100)}) {
        SCOPED_TRACE(std::string(d.name) + ", " + r.name + ", " + std::to_string(taken.size()) +
                     " bytes taken");
        wmhost::RecordWalk walk;
        for (const Piece& p : r.pieces(taken.size()))
          walk.bytesRead(p.from, reinterpret_cast<const unsigned char*>(taken.data()) + p.from,
                         p.to - p.from);
        const std::optional<wmhost::RecordCut> found =
            walk.finish(wmhost::DocumentSource::memory(d.doc.data(), d.doc.size()));
        const std::optional<wmhost::RecordCut> expected = cutByteByByte(d.doc);
        ASSERT_EQ(found.has_value(), expected.has_value());
        if (found) {
          EXPECT_EQ(found->dataEnd, expected->dataEnd);
          EXPECT_EQ(found->recordStart, expected->recordStart);
        }
      }
    }
  }
}
