// wmwrite: the committed samples regenerate byte for byte through the real
// binary; each tag writes the bytes it documents; markup errors are one
// line naming the file and line; the command line; and what it writes
// reads back through the filter as intended, records and look-ahead
// included.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testkit/test_host.h"
#include "tests/support/memcheck_children.h"
#include "tools/wmwrite/markup.h"

namespace fs = std::filesystem;
using wmt::Call;
using wmt::Calls;
using wmwriter::Bytes;
using namespace wmhost::calls;

namespace {

// ------------------------------------------------------------ helpers

Bytes readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

struct ToolRun {
  int status = -1;
  std::string err;
};

ToolRun runWmwrite(const std::string& args, const fs::path& errFile) {
  wmt::expectNoChildUnderMemcheck("wmwrite");
  std::string cmd = std::string(WMWRITE_PATH) + " " + args + " 2>'" + errFile.string() + "'";
  int raw = std::system(cmd.c_str());
  ToolRun r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.err = readText(errFile);
  return r;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "wmwrite_test.XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The framing of a document: one entry per record, its data bytes.
std::vector<Bytes> recordsOf(const Bytes& doc) {
  std::vector<Bytes> out;
  size_t pos = 0;
  while (pos < doc.size()) {
    EXPECT_LE(pos + 2, doc.size());
    size_t high = doc[pos], low = doc[pos + 1];
    EXPECT_LE(high, 5u) << "length high byte at " << pos;
    size_t length = high * 256 + low;
    EXPECT_GE(length, 5u) << "record at " << pos;
    EXPECT_LE(pos + length, doc.size()) << "record at " << pos;
    if (length < 5 || pos + length > doc.size()) break;
    out.emplace_back(doc.begin() + static_cast<long>(pos + 2),
                     doc.begin() + static_cast<long>(pos + length - 2));
    pos += length;
  }
  return out;
}

// Every escape of every record lies inside it.
void expectEscapesInsideRecords(const std::vector<Bytes>& records) {
  for (size_t r = 0; r < records.size(); ++r) {
    const Bytes& data = records[r];
    size_t i = 0;
    while (i < data.size()) {
      if (data[i] == 27) {
        ASSERT_LT(i + 2, data.size()) << "escape cut at the end of record " << r;
        size_t next = i + 2 + data[i + 1];
        // A format record runs to the end of its record.
        if (data[i + 2] == 2) break;
        ASSERT_LE(next, data.size()) << "escape runs past record " << r;
        i = next;
      } else {
        ++i;
      }
    }
  }
}

const Bytes kEmptyFormat = {0x00, 0x09, 0x1B, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00};

Bytes record(const Bytes& data) { return wmwriter::recordOf(data); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes translated(const std::string& source) {
  wmwrite::Result r = wmwrite::translate(source);
  EXPECT_TRUE(r.ok) << "line " << r.error.line << ": " << r.error.reason;
  return r.document;
}

// Reads a document through the filter to its end.
Calls readThrough(const Bytes& doc) {
  wmt::TestHost host(doc);
  EXPECT_EQ(host.open(), 0);
  return host.readToEnd();
}

std::string charsOf(const Calls& calls) {
  std::string out;
  for (const Call& c : calls) {
    if (c.routine == VW_SO_CHAR) out.push_back(static_cast<char>(c.args[0]));
  }
  return out;
}

size_t countOf(const Calls& calls, const Call& call) {
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

// ------------------------------------------------------------ samples

TEST(WmwriteSamples, RegenerateByteForByte) {
  fs::path samples = fs::path(WMF_SOURCE_DIR) / "samples";
  std::set<std::string> seen;
  TempDir tmp;
  for (const auto& entry : fs::directory_iterator(samples)) {
    if (entry.path().extension() != ".wmt") continue;
    std::string stem = entry.path().stem().string();
    seen.insert(stem);
    fs::path committed = samples / (stem + ".wm");
    fs::path out = tmp.path() / (stem + ".wm");
    ToolRun r = runWmwrite("'" + entry.path().string() + "' -o '" + out.string() + "'", tmp.path() / "err");
    ASSERT_EQ(r.status, 0) << stem << ": " << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(fs::exists(committed)) << stem << ".wm is not committed";
    EXPECT_TRUE(readBytes(out) == readBytes(committed))
        << stem << ".wm differs from what wmwrite writes (the target write-samples rewrites it)";
  }
  // The samples the guides and the viewer's golden tests name.
  for (const char* name : {"letter", "table", "escapes"}) EXPECT_TRUE(seen.count(name)) << name;
}

TEST(WmwriteSamples, AreReadableDocuments) {
  fs::path samples = fs::path(WMF_SOURCE_DIR) / "samples";
  for (const char* name : {"letter", "table", "escapes"}) {
    Bytes doc = readBytes(samples / (std::string(name) + ".wm"));
    std::vector<Bytes> records = recordsOf(doc);
    expectEscapesInsideRecords(records);
    Calls lines = readThrough(doc);
    EXPECT_EQ(lines.back(), SoBreak(2, 0)) << name;
  }
}

TEST(WmwriteSamples, TableAlignsEveryColumnOnItsPoint) {
  Calls lines = readThrough(readBytes(fs::path(WMF_SOURCE_DIR) / "samples" / "table.wm"));
  // Columns 30 and 56 announced as aligned on '.'; 42 holds whole numbers
  // on a plain tab.
  for (int column : {30, 56}) {
    const Call aligned = SoTabStop(4, 46, 32, static_cast<uint32_t>(column * 144));
    EXPECT_GT(countOf(lines, aligned), 0u) << aligned;
  }
}

TEST(WmwriteSamples, EscapesSampleCarriesEveryAttributeAndEscape) {
  Bytes doc = readBytes(fs::path(WMF_SOURCE_DIR) / "samples" / "escapes.wm");
  std::set<int> types;
  for (const Bytes& r : recordsOf(doc)) {
    for (size_t i = 0; i + 2 < r.size(); ++i) {
      if (r[i] != 27) continue;
      types.insert(r[i + 2]);
      if (r[i + 2] == 2) break;  // the format record fills its record
      i += 1 + r[i + 1];
    }
  }
  for (int type : {2, 3, 4, 5, 6, 7, 8, 10, 11, 14, 15, 16, 1, 9, 12, 13, 17}) {
    EXPECT_TRUE(types.count(type)) << "escape type " << type;
  }
  Calls lines = readThrough(doc);
  for (int attr : {2, 3, 4, 10, 11, 12}) {
    EXPECT_GT(countOf(lines, SoAttr(attr, 1)), 0u) << "attribute " << attr;
  }
  for (int special : {1, 3, 4, 6, 7}) {
    EXPECT_GT(countOf(lines, SoSpecial(special, 1)), 0u) << "special " << special;
  }
  EXPECT_GT(countOf(lines, SoParaMode(3)), 0u);
  EXPECT_GT(countOf(lines, SoIndents(864, 0, 0)), 0u);
  EXPECT_GT(countOf(lines, SoTabStop(4, 44, 32, 2304)), 0u);
}

// ------------------------------------------------------------ tags

struct TagCase {
  const char* markup;
  Bytes document;  // after the empty format record
};

TEST(WmwriteTags, WriteTheirBytes) {
  const TagCase cases[] = {
      {"AB", record({'A', 'B', 13})},
      {"{tab}x", record({9, 'x', 13})},
      {"{br}", record({27, 1, 3, 13})},
      {"{attr4}a{/attr4}", record({27, 2, 4, 0, 'a', 27, 2, 5, 0, 13})},
      {"{attr2:ab}", record({27, 3, 7, 0x40, 'a', 27, 3, 7, 0x40, 'b', 13})},
      {"{attr3:a}{attr23:b}", record({27, 3, 7, 0x20, 'a', 27, 3, 7, 0x60, 'b', 13})},
      {"{flags 0x41:a}", record({27, 3, 7, 0x41, 'a', 13})},
      {"{above:x}{below:y}", record({27, 3, 8, 10, 'x', 27, 3, 8, 4, 'y', 13})},
      {"{shift 7:xy}", record({27, 4, 8, 7, 'x', 'y', 13})},
      {"{attr12:q}", record({27, 3, 6, 1, 'q', 13})},
      {"{number 256}{number -1}", record({27, 3, 10, 1, 0, 27, 3, 10, 0xFF, 0xFF, 13})},
      {"{indent 1}{indent 6}", record({27, 3, 15, 0, 0, 27, 3, 15, 0, 5, 13})},
      {"{paramode}", record({27, 3, 14, 0, 0, 13})},
      {"{embed:\\{}", record({27, 2, 16, '{', 13})},
      {"{byte 5}{byte 0x0b}", record({5, 11, 13})},
      {"{esc 1 65}{esc 12}", record({27, 2, 1, 'A', 27, 1, 12, 13})},
      // Type 11 drops the rest of its record, so the byte 4 opens the next.
      {"a{soft}b", cat({record({'a', 27, 1, 11}), record({4}), record({'b', 13})})},
      {"{esc 17 1}x", cat({record({27, 2, 17, 1}), record({'x', 13})})},
      {"\\{\\}\\\\\\ x", record({'{', '}', '\\', ' ', 'x', 13})},
      {"caf\xC3\xA9", record({'c', 'a', 'f', 0xE9, 13})},
      {"{par}", record({13})},
      {"  a  \n  b  ", record({'a', ' ', 'b', 13})},
      {"a{br}\nb", record({'a', 27, 1, 3, 'b', 13})},
      // The joining space goes in before the next item that is not an end
      // or a tab.
      {"a\n{par}", record({'a', 13})},
      {"a\n{tab}1", record({'a', 9, '1', 13})},
      {"a\n{attr4}b", record({'a', ' ', 27, 2, 4, 0, 'b', 13})},
      {"\t a \t\n", record({'a', 13})},
      {"a\n\n\nb", cat({record({'a', 13}), record({'b', 13})})},
      {"a{par}b", cat({record({'a', 13}), record({'b', 13})})},
      {"# a comment\na\n  # another\nb", record({'a', ' ', 'b', 13})},
      {"\\# not a comment",
       record({'#', ' ', 'n', 'o', 't', ' ', 'a', ' ', 'c', 'o', 'm', 'm', 'e', 'n', 't', 13})},
      {"a\r\nb\r\n", record({'a', ' ', 'b', 13})},
  };
  for (const TagCase& c : cases) {
    EXPECT_EQ(translated(c.markup), cat({kEmptyFormat, c.document})) << c.markup;
  }
}

TEST(WmwriteTags, NamedTagsWriteWhatTheirNumberedOnesWrite) {
  const std::pair<const char*, const char*> cases[] = {
      {"{bold}a{/bold}", "{attr4}a{/attr4}"},
      {"{underline:ab}", "{attr2:ab}"},
      {"{italic:a\\\\}", "{attr3:a\\\\}"},
      {"{strike:q}", "{attr12:q}"},
      {"{sup:2}", "{above:2}"},
      {"{sub:x y}", "{below:x y}"},
  };
  for (const auto& [named, numbered] : cases) EXPECT_EQ(translated(named), translated(numbered)) << named;
}

TEST(WmwriteTags, FormatLinesMakeOneFormatRecordInTheirOrder) {
  Bytes doc = translated("@tabs 5 10\n@align . ,\n# between\n@margins 5 60\n@spacing 2\n@half-spacing 3\n");
  Bytes data = {27, 0, 2, 0,   0,       // the format escape
                1,  2, 0, 5,   0, 10,   // tab stops
                7,  2, 0, '.', 0, ',',  // alignment characters
                2,  2, 0, 5,   0, 60,   // margins
                3,  0, 0, 2,            // line spacing in lines
                8,  0, 0, 3};           // in half-lines
  EXPECT_EQ(doc, record(data));
}

TEST(WmwriteTags, FormatLinesSplitWordsOnSpacesAndTabs) {
  EXPECT_EQ(translated("@tabs\t5 \t 10\n"), translated("@tabs 5 10\n"));
}

TEST(WmwriteTags, FormatRecordsStandWhereTheyAreWritten) {
  Bytes doc = translated("x\n\n@tabs 5 9\n@align .\n\n{dtab}1.5{tab}y\n");
  EXPECT_EQ(doc,
            cat({kEmptyFormat, record({'x', 13}), record({27, 0, 2, 0, 0, 1, 2, 0, 5, 0, 9, 7, 1, 0, '.'}),
                 record({8, '1', '.', '5', 9, 'y', 13})}));
}

TEST(WmwriteTags, AnEmptySourceIsAnEmptyDocument) {
  EXPECT_EQ(translated(""), kEmptyFormat);
  EXPECT_EQ(readThrough(translated("")),
            (Calls{SoSpacing(3, 240, 0, 0), SoIndents(0, 0, 0), SoMargins(0, 9216), SoBreak(2, 0)}));
}

// ------------------------------------------------------------ records

std::string words(size_t count, const std::string& word) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += (i ? " " : "") + word;
  return out;
}

TEST(WmwriteRecords, LongParagraphsSplitBetweenItemsAndReadAsOne) {
  // Plain text, and escapes of 5 bytes that cannot all fall on a boundary.
  for (const std::string& source :
       {words(900, "lorem"), words(700, "{number 12}"), words(500, "{attr2:ab}c")}) {
    Bytes doc = translated(source);
    std::vector<Bytes> records = recordsOf(doc);
    EXPECT_GE(records.size(), 4u);
    for (const Bytes& r : records) EXPECT_LE(r.size(), 1531u);
    expectEscapesInsideRecords(records);
    Calls lines = readThrough(doc);
    EXPECT_EQ(countOf(lines, SoBreak(1, 0)), 1u);
    std::string expected = source;
    if (source.find("number") != std::string::npos) expected = words(700, "12");
    if (source.find("attr2") != std::string::npos) expected = words(500, "abc");
    EXPECT_EQ(charsOf(lines), expected);
  }
}

TEST(WmwriteRecords, LengthFieldsInsideALookAheadHoldNoTabOrLineEnd) {
  // After a soft end the look-ahead of the decimal tab runs on into the
  // next records up to a byte 13, reading their length fields as text. A
  // next paragraph of 3 characters would have the length 8, a decimal tab.
  for (size_t n = 0; n < 40; ++n) {
    std::string source = "@tabs 5 10\n@align . .\n\nA{dtab}1.5{soft}\n" + std::string(n, 'x') + "\n";
    Bytes doc = translated(source);
    std::vector<Bytes> records = recordsOf(doc);
    for (size_t r = 3; r < records.size(); ++r) {  // the records after the look-ahead's own
      size_t low = (records[r].size() + 4) & 0xFF;
      EXPECT_TRUE(low != 8 && low != 9 && low != 13) << "n=" << n << " record " << r;
    }
    Calls lines = readThrough(doc);
    EXPECT_EQ(countOf(lines, SoTabStop(4, 46, 32, 1440)), 0u) << "n=" << n;
    EXPECT_GT(countOf(lines, SoTabStop(4, 46, 32, 720)), 0u) << "n=" << n;
    EXPECT_EQ(charsOf(lines), "A1.5" + std::string(n, 'x'));
  }
}

TEST(WmwriteRecords, LongRowAfterADecimalTabKeepsItsMarks) {
  // A split inside the look-ahead: the split record's length field is read
  // by the look-ahead too.
  for (size_t n = 1500; n < 1560; n += 3) {
    std::string source = "@tabs 5 10\n@align . .\n\nA{dtab}1.5 " + std::string(n, 'x') + "\n";
    Calls lines = readThrough(translated(source));
    EXPECT_EQ(countOf(lines, SoTabStop(4, 46, 32, 1440)), 0u) << "n=" << n;
    EXPECT_GT(countOf(lines, SoTabStop(4, 46, 32, 720)), 0u) << "n=" << n;
    EXPECT_EQ(countOf(lines, SoSpecial(1, 1)), 1u);
  }
}

TEST(WmwriteRecords, ADecimalTabPastTheLookAheadIsRefusedNeverLost) {
  // The reader's look-ahead examines 2047 bytes after the first decimal tab
  // of a line (the row is split into records on the way, whose length
  // fields and trailers count too). Around that bound a second decimal tab
  // is either marked or refused.
  bool marked = false, refused = false;
  for (size_t n = 2020; n < 2060; ++n) {
    std::string source = "@tabs 5 10\n@align . .\n\nA{dtab}1.5 " + std::string(n, 'x') + "{dtab}2.5\n";
    wmwrite::Result r = wmwrite::translate(source);
    if (r.ok) {
      marked = true;
      Calls lines = readThrough(r.document);
      EXPECT_GT(countOf(lines, SoTabStop(4, 46, 32, 1440)), 0u) << "n=" << n;
    } else {
      refused = true;
      EXPECT_EQ(r.error.line, 4);
      EXPECT_NE(r.error.reason.find("look-ahead examines"), std::string::npos) << r.error.reason;
    }
  }
  EXPECT_TRUE(marked);
  EXPECT_TRUE(refused);
}

TEST(WmwriteRecords, ALongDocumentIsHandedOnInPartsAsItIsMade) {
  // One paragraph of 3 MiB and a short one after it: the records go out in
  // parts while the source is read, and together they are the document.
  const std::string source = "@tabs 5\n@align .\n\nA{dtab}1.5 " + words(600000, "lorem") + "\n\nend\n";
  std::vector<Bytes> parts;
  std::optional<wmwrite::MarkupError> error =
      wmwrite::translate(source, [&](Bytes&& part) { parts.push_back(std::move(part)); });
  ASSERT_FALSE(error) << error->reason;
  ASSERT_GE(parts.size(), 3u);
  Bytes doc;
  for (const Bytes& part : parts) {
    EXPECT_LT(part.size(), size_t{2} << 20);
    doc.insert(doc.end(), part.begin(), part.end());
  }
  Calls lines = readThrough(doc);
  EXPECT_EQ(countOf(lines, SoBreak(1, 0)), 2u);
  EXPECT_EQ(charsOf(lines), "A1.5 " + words(600000, "lorem") + "end");
}

TEST(WmwriteRecords, ALookAheadPastItsBoundYieldsToAnErrorLaterInItsParagraph) {
  // The layout of a paragraph is known to fail only once its records are
  // made; an error on a later line of the same paragraph is still the one
  // reported, as the source is read in order.
  // The text after the second decimal tab fills its record.
  const std::string row = "@tabs 5 10\n@align . .\n\nA{dtab}1.5 " + std::string(2100, 'x') + "{dtab}2.5 " +
                          std::string(1600, 'y') + "\n";
  wmwrite::Result alone = wmwrite::translate(row);
  ASSERT_FALSE(alone.ok);
  EXPECT_EQ(alone.error.line, 4);
  wmwrite::Result later = wmwrite::translate(row + "more {nope}\n");
  ASSERT_FALSE(later.ok);
  EXPECT_EQ(later.error.line, 5);
  EXPECT_EQ(later.error.reason, "unknown tag {nope}");
  wmwrite::Result nextParagraph = wmwrite::translate(row + "\n{nope}\n");
  ASSERT_FALSE(nextParagraph.ok);
  EXPECT_EQ(nextParagraph.error.line, 4);
}

// ------------------------------------------------------------ errors

struct ErrorCase {
  const char* markup;
  int line;
  const char* reason;  // a part of the message
};

TEST(WmwriteErrors, NameTheFileLineAndReasonAndWriteNothing) {
  const ErrorCase cases[] = {
      {"{bogus}", 1, "unknown tag {bogus}"},
      {"ok\n{tab", 2, "without its '}'"},
      {"a}", 1, "without its '{'"},
      {"\\q", 1, "unknown escape \\q"},
      {"a\\", 1, "backslash ends the line"},
      {"a\tb", 1, "write {tab} or {dtab}"},
      {"a\x01", 1, "control character 1"},
      {"\xE2\x82\xAC", 1, "U+20AC has no single-byte code"},
      {"\xFF", 1, "not valid UTF-8"},
      {"\xC3", 1, "not valid UTF-8"},
      {"{dtab}1.5", 1, "before any tab stops"},
      {"@tabs 5 10\n@align . .\n\nA{tab}B{dtab}1.5", 4, "{tab} comes before this line's first {dtab}"},
      {"@tabs 5 10\n\nA{dtab}1.5", 3, "no alignment character"},
      {"@tabs 5\n@align .\n\nA{dtab}1{dtab}2", 4, "has only 1 stop"},
      {"@tabs 5\n@align .\n\nA{dtab}1.5 {number 9}", 4, "byte 9"},
      {"@tabs 5\n@align .\n\nA{dtab}1.5 {above:x}", 4, "look-ahead of the decimal tab on line 4"},
      {"@tabs 5 10\n@align . .\n\nA{dtab}1.5{br}\nB{dtab}2.5", 5, "after a {br} or {soft}"},
      {"@tabs 5 10\n@align . .\n\nA{dtab}1.5{soft}\nB{dtab}2.5", 5, "after a {br} or {soft}"},
      {"@tabs 5\n@align .\n\nA{dtab}1.5{soft}\n@margins 5", 5, "format line after a {soft}"},
      {"@margins 5\n@align .\n", 2, "@align needs @tabs"},
      {"@tabs 5\n@align . ,\n", 2, "2 characters for 1 tab stop"},
      {"@tabs 10 5", 1, "must increase"},
      {"@tabs", 1, "at least one column"},
      {"@tabs x", 1, "must be a number, not 'x'"},
      {"@tabs 70000", 1, "from 0 to 65535"},
      {"@margins 60 5", 1, "left of the right"},
      {"@margins 0", 1, "from 1 to 65535"},
      {"@margins 1 2 3", 1, "a left and optionally a right"},
      {"@spacing 0", 1, "from 1 to 255"},
      {"@half-spacing", 1, "one number"},
      {"@fonts 3", 1, "unknown directive @fonts"},
      {"@", 1, "without a directive"},
      {"text\n@tabs 5", 2, "between paragraphs"},
      {"{number 40000}", 1, "from -32768 to 32767"},
      {"{number --5}", 1, "two signs"},
      {"{indent 0}", 1, "from 1 to 256"},
      {"{byte 13}", 1, "{par}"},
      {"{byte 9}", 1, "{tab}"},
      {"{byte 27}", 1, "{esc TYPE"},
      {"{byte 256}", 1, "from 0 to 255"},
      {"{esc 2}", 1, "@ lines"},
      {"{esc 11}", 1, "{soft}"},
      {"{esc}", 1, "{esc TYPE PARAMETER...}"},
      {"{attr2}", 1, "write {attr2:TEXT}"},
      {"{underline}", 1, "write {underline:TEXT}"},
      {"{bold:x}", 1, "write {bold}"},
      {"{sup:}", 1, "{sup:...} needs at least one character"},
      {"{/italic}", 1, "{italic:TEXT} takes its text in the tag and has no closing tag"},
      {"{Bold}", 1, "unknown tag {Bold}"},
      {"{tab 3}", 1, "write {tab}"},
      {"{above:}", 1, "at least one character"},
      {"{embed:{x}", 1, "cannot hold another tag"},
      {"{}", 1, "empty tag"},
  };
  TempDir tmp;
  fs::path src = tmp.path() / "in.wmt";
  fs::path out = tmp.path() / "out.wm";
  for (const ErrorCase& c : cases) {
    writeText(src, c.markup);
    writeText(out, "old contents");
    ToolRun r = runWmwrite("'" + src.string() + "' -o '" + out.string() + "'", tmp.path() / "err");
    EXPECT_EQ(r.status, 1) << c.markup;
    std::string prefix = src.string() + ":" + std::to_string(c.line) + ": ";
    EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << c.markup << " gave: " << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.markup << " gave: " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.markup;
    // The output is left as it was.
    EXPECT_EQ(readText(out), "old contents") << c.markup;
  }
  // Nothing but the files the test made.
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.path())) ++files;
  EXPECT_EQ(files, 3u);
}

// A decimal tab whose text already stands at or past its stop: the reader
// aligns that stop for the rest of the document while the text goes on to a
// later one. The document is written as given, with a warning.
TEST(WmwriteWarnings, ADecimalTabPastItsStopIsAWarningWithItsLine) {
  struct Case {
    const char* markup;
    std::vector<int> lines;  // lines warned of
  };
  const Case cases[] = {
      {"@tabs 10 30\n@align . .\n\nShort{dtab}1.5\nA long text that passes column ten{dtab}2.25\n", {5}},
      // Text up to column 4 leaves the stop at 5 room; up to column 5 none.
      {"@tabs 5\n@align .\n\nABCD{dtab}1.5", {}},
      {"@tabs 5\n@align .\n\nABCDE{dtab}1.5", {4}},
      // The left margin, the indent and joined lines count.
      {"@margins 6\n@tabs 10\n@align .\n\nABCD{dtab}1", {}},
      {"@margins 6\n@tabs 10\n@align .\n\nABCDE{dtab}1", {5}},
      {"@tabs 5\n@align .\n\n{indent 6}A{dtab}1", {4}},
      {"@tabs 8\n@align .\n\nAB\nCD{dtab}1\n", {}},
      {"@tabs 8\n@align .\n\nABC\nDEFG{dtab}1\n", {5}},
      {"@tabs 5\n@align .\n\n{bold}{underline:ABCD}{/bold}{number 7}{dtab}1", {4}},
      // After a decimal tab the text stands where its point is aligned.
      {"@tabs 10 20\n@align . .\n\nA{dtab}123456.5{dtab}1.5", {}},
      {"@tabs 10 20\n@align . .\n\nA{dtab}1.5678901234{dtab}2", {4}},
      // A new line starts at the margin again; a new @margins moves it.
      {"@tabs 5\n@align .\n\nABCDEFGH{br}\nA{dtab}1\n", {}},
      {"@tabs 5\n@align .\n\nA{dtab}1\n\n@margins 7\n\nA{dtab}1\n", {8}},
  };
  TempDir tmp;
  fs::path src = tmp.path() / "in.wmt";
  fs::path out = tmp.path() / "out.wm";
  for (const Case& c : cases) {
    writeText(src, c.markup);
    ToolRun r = runWmwrite("'" + src.string() + "' -o '" + out.string() + "'", tmp.path() / "err");
    EXPECT_EQ(r.status, 0) << c.markup << r.err;
    std::string expected;
    for (int line : c.lines) {
      expected += src.string() + ":" + std::to_string(line) +
                  ": warning: this {dtab} cannot reach its stop: the text before it ends at column ";
    }
    std::string got;
    for (size_t at = 0; at < r.err.size();) {
      const size_t end = r.err.find('\n', at);
      const std::string line = r.err.substr(at, end - at);
      got += line.substr(0, line.find("column ") + 7);
      at = end == std::string::npos ? r.err.size() : end + 1;
    }
    EXPECT_EQ(got, expected) << c.markup << " gave: " << r.err;
    // Written as given.
    EXPECT_TRUE(readBytes(out) == translated(c.markup)) << c.markup;
  }
  // The message gives the columns, and a later error still stops wmwrite.
  writeText(src, "@tabs 10 30\n@align . .\n\nA long text{dtab}2.25\n{nope}\n");
  ToolRun r = runWmwrite("'" + src.string() + "' -o '" + out.string() + "'", tmp.path() / "err");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            src.string() +
                ":4: warning: this {dtab} cannot reach its stop: the text before it ends at column 10, "
                "and stop 1 is at column 10; the column comes out ragged, and later tabs to stop 1, plain "
                "ones too, align on its character (shorten the text or move the stop right)\n" +
                src.string() + ":5: unknown tag {nope}\n");
}

TEST(WmwriteErrors, FilesThatCannotBeReadOrWritten) {
  TempDir tmp;
  fs::path src = tmp.path() / "in.wmt";
  writeText(src, "text\n");
  ToolRun missing = runWmwrite("'" + (tmp.path() / "none.wmt").string() + "' -o x.wm", tmp.path() / "err");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("none.wmt: cannot read"), std::string::npos) << missing.err;

  fs::path badOut = tmp.path() / "no-such-dir" / "out.wm";
  ToolRun unwritable = runWmwrite("'" + src.string() + "' -o '" + badOut.string() + "'", tmp.path() / "err");
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("out.wm: cannot write"), std::string::npos) << unwritable.err;

  ToolRun usage = runWmwrite("'" + src.string() + "'", tmp.path() / "err");
  EXPECT_EQ(usage.status, 2);
}

TEST(WmwriteErrors, TheTranslatorReportsTheLine) {
  wmwrite::Result r = wmwrite::translate("a\nb\n\n{nope}\n");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.line, 4);
}

// ------------------------------------------------------------ command line
// '-' for standard input and output, --version, a byte order mark and CRLF
// line ends taken as plain text, and every input that cannot be read one
// line "FILE: reason" with status 1, never a crash.

class WmwriteCli : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "wmwrite_cli.XXXXXX").string();
    dir = mkdtemp(pattern.data());
    letter = readText(fs::path(WMF_SOURCE_DIR) / "samples" / "letter.wmt");
    letterDocument = readText(fs::path(WMF_SOURCE_DIR) / "samples" / "letter.wm");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  struct Run {
    int status = -1;
    std::string out;
    std::string err;
  };
  // Runs wmwrite with `args` (a shell word list), standard input from `in`.
  Run wmwrite(const std::string& args, const std::string& in = "") {
    writeText(dir / "stdin", in);
    return shell("timeout 60 \"$WMWRITE\" " + args + " < stdin");
  }
  // Runs a shell command in `dir`, with $WMWRITE naming the binary.
  Run shell(const std::string& command) {
    wmt::expectNoChildUnderMemcheck("wmwrite");
    const std::string cmd =
        "cd '" + dir.string() + "' && WMWRITE='" WMWRITE_PATH "' && { " + command + "; } > stdout 2> stderr";
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(dir / "stdout"), readText(dir / "stderr")};
  }

  fs::path dir;
  std::string letter;
  std::string letterDocument;
};

TEST_F(WmwriteCli, DashIsStandardInputAndOutput) {
  Run r = wmwrite("- -o -", letter);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, letterDocument);
  r = wmwrite("- -o " + (dir / "out.wm").string(), letter);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readText(dir / "out.wm"), letterDocument);
  r = wmwrite("- -o -", "text\n{nope}\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("standard input:2: ", 0), 0u) << r.err;
  EXPECT_EQ(r.out, "") << "nothing written on an error";
}

TEST_F(WmwriteCli, ByteOrderMarkAndCrlfLineEndsReadAsPlainText) {
  std::string crlf;
  for (char c : letter) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string& source : {"\xEF\xBB\xBF" + letter, crlf, "\xEF\xBB\xBF" + crlf}) {
    const Run r = wmwrite("- -o -", source);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, letterDocument);
  }
  // A line number still counts CRLF lines as lines.
  const Run r = wmwrite("- -o -", "\xEF\xBB\xBFone\r\ntwo\r\n{nope}\r\n");
  EXPECT_EQ(r.err.rfind("standard input:3: ", 0), 0u) << r.err;
}

TEST_F(WmwriteCli, InputsThatCannotBeReadAreOneLineAndStatusOne) {
  fs::create_directories(dir / "folder");
  struct Case {
    std::string input;
    std::string line;  // the whole of stderr
  };
  std::vector<Case> cases = {
      {(dir / "folder").string(), (dir / "folder").string() + ": cannot read (it is a folder)\n"},
      {(dir / "missing.wmt").string(),
       (dir / "missing.wmt").string() + ": cannot read (No such file or directory)\n"},
      // Opens, then every read fails (EIO), for root too.
      {"/proc/self/mem", "/proc/self/mem: cannot read (Input/output error)\n"},
      // Reading these would never end; they are refused unopened.
      {"/dev/zero", "/dev/zero: cannot read (a device, not markup)\n"},
      {(dir / "zero.wmt").string(), (dir / "zero.wmt").string() + ": cannot read (a device, not markup)\n"},
      {(dir / "sock.wmt").string(), (dir / "sock.wmt").string() + ": cannot read (a socket, not markup)\n"},
  };
  fs::create_symlink("/dev/zero", dir / "zero.wmt");
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT((dir / "sock.wmt").string().size(), sizeof addr.sun_path);
  (dir / "sock.wmt").string().copy(addr.sun_path, sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  if (geteuid() != 0) {
    writeText(dir / "locked.wmt", letter);
    fs::permissions(dir / "locked.wmt", fs::perms::none);
    cases.push_back({(dir / "locked.wmt").string(),
                     (dir / "locked.wmt").string() + ": cannot read (Permission denied)\n"});
  }
  for (const Case& c : cases) {
    const Run r = wmwrite(c.input + " -o " + (dir / "out.wm").string());
    EXPECT_EQ(r.status, 1) << c.input;
    EXPECT_EQ(r.err, c.line);
    EXPECT_FALSE(fs::exists(dir / "out.wm")) << c.input;
  }
  close(s);
}

TEST_F(WmwriteCli, AFifoIsReadWithoutWaitingForAWriter) {
  ASSERT_EQ(mkfifo((dir / "fifo.wmt").c_str(), 0600), 0);
  const std::string emptyDocument = wmwrite("- -o -").out;
  ASSERT_FALSE(emptyDocument.empty());
  // With no writer it is empty input, answered at once (timeout 60 ends a
  // wmwrite that waits).
  Run r = wmwrite("fifo.wmt -o -");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, emptyDocument);
  // A writer that is there before wmwrite opens the FIFO (one that came
  // later would find wmwrite finished on an empty input): this test holds it
  // open, read-write so that opening does not wait for a reader, until
  // wmwrite has taken the letter, and then closes it: the end of the input.
  const int writer = open((dir / "fifo.wmt").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, letter.data(), letter.size()), static_cast<ssize_t>(letter.size()));
  std::thread closer([writer] {
    int queued = 1;
    for (int tries = 0; tries < 6000 && queued > 0; ++tries) {
      if (ioctl(writer, FIONREAD, &queued) != 0) break;
      if (queued > 0) usleep(10000);
    }
    close(writer);
  });
  r = shell("timeout 60 \"$WMWRITE\" fifo.wmt -o -");
  closer.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, letterDocument);
}

TEST_F(WmwriteCli, MarkupOfAGibibyteOrMoreIsRefused) {
  const std::string reason = ": cannot read (1 GiB or more, more markup than wmwrite reads)\n";
  writeText(dir / "big.wmt", letter);
  ASSERT_EQ(truncate((dir / "big.wmt").c_str(), off_t{1} << 30), 0);
  Run r = wmwrite("big.wmt -o out.wm");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "big.wmt" + reason);
  r = shell("timeout 60 \"$WMWRITE\" - -o out.wm < big.wmt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "standard input" + reason);
  // A stream that never ends stops at the bound. The address-space limit
  // turns a wmwrite that reads on into a failed allocation, not a machine
  // out of memory (the sanitizers reserve more than any such limit).
  const std::string limit = WMF_SANITIZED ? "" : "ulimit -v 4194304; ";
  r = shell("cat /dev/zero | (" + limit + "timeout 60 \"$WMWRITE\" - -o out.wm)");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "standard input" + reason);
  EXPECT_FALSE(fs::exists(dir / "out.wm"));
}

TEST_F(WmwriteCli, VersionAndUsage) {
  Run r = wmwrite("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "wmwrite (wmfilter) " WMF_VERSION "\n");
  // --help names the markup's manual, a file that exists (here the source
  // tree's; the install test checks the installed one).
  r = wmwrite("--help");
  EXPECT_EQ(r.status, 0);
  const size_t at = r.out.find("The markup: ");
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string manual = r.out.substr(at + 12, r.out.find(" (", at) - at - 12);
  EXPECT_TRUE(fs::is_regular_file(manual)) << manual;
  EXPECT_EQ(fs::path(manual).filename(), "wmwrite.md");
  for (const char* args : {"", "in.wmt", "-o x.wm", "a b -o c", "--frobnicate in.wmt -o x.wm"}) {
    r = wmwrite(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
    EXPECT_NE(r.err.find("(see wmwrite --help)"), std::string::npos) << r.err;
  }
}

}  // namespace
