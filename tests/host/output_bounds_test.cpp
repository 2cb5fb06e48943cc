// Every output format stays within its stated bound of the document's size
// (renderer.h, docs/output-bounds.md), over the documents that make the most
// output of each byte: the hostile-document kit's worst cases, floods and
// seeds, and documents made for each format's costliest paragraph. The
// formats come from the renderer's registry, so a new format joins the test.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <ostream>

#include "host/render/renderer.h"
#include "testkit/hostile_documents.h"
#include "tests/host/host_fixtures.h"

using hostt::RunResult;
using hostt::runWmview;
using hostt::ScratchDir;
using hostt::writeFile;
using wmwriter::Bytes;
using wmwriter::DocBuilder;
using DocFormat = wmwriter::Format;
namespace fs = std::filesystem;

namespace {

// The size of the crafted documents: large enough for each to reach its
// worst ratio (thousands of paragraphs, counters of several digits), small
// enough for every format of every case to take little time. The chunked
// trace repeats the state at every paragraph: its documents are smaller
// (its head costs it a tenth of its ratio at this size).
constexpr size_t kCaseSize = 8 * 1024;
constexpr size_t kChunkedCaseSize = 4 * 1024;

struct BoundCase {
  std::string name;
  Bytes bytes;
};

std::vector<uint16_t> stopsFrom(uint16_t first, size_t count, uint16_t step) {
  std::vector<uint16_t> columns;
  for (size_t i = 0; i < count; ++i) columns.push_back(static_cast<uint16_t>(first + i * step));
  return columns;
}

// A document of `head` and then `unit` until it holds about kCaseSize bytes.
Bytes repeated(size_t size, const std::function<void(DocBuilder&)>& head,
               const std::function<void(DocBuilder&)>& unit) {
  return hostile::repeatToSize(size, head, unit);
}

// Records filled with `unit` under the format record `f`.
Bytes filled(size_t size, const DocFormat& f, const Bytes& unit) {
  DocBuilder d;
  d.format(f);
  hostile::fillRecords(d, unit, size);
  return d.build();
}

const DocFormat& hundredStops() {
  static const DocFormat f =
      DocFormat().tabs(stopsFrom(4, 100, 1)).alignChars(std::vector<uint8_t>(100, '.')).margins({1, 110});
  return f;
}

// Far margins: every line starts as far right as a column can be.
const DocFormat& farMargins() {
  static const DocFormat f = DocFormat().tabs(stopsFrom(10, 100, 5)).margins({60000, 60010});
  return f;
}

// Stops as far right as a stop can be: the longest positions.
const DocFormat& farStops() {
  static const DocFormat f =
      DocFormat().tabs(stopsFrom(65436, 100, 1)).alignChars(std::vector<uint8_t>(100, 255));
  return f;
}

std::vector<BoundCase> boundCases(size_t size) {
  std::vector<BoundCase> cases;
  for (const hostile::WorstCase& w : hostile::worstCases()) cases.push_back({w.name, w.build(size)});
  for (const hostile::Flood& f : hostile::floods())
    cases.push_back({std::string("flood_") + f.name, hostile::floodDocument(f, size)});
  for (hostile::NamedDocument& d : hostile::seedDocuments()) cases.push_back({"seed_" + d.name, d.bytes});
  // A paragraph per byte or two, under many stops, far margins, far stops.
  for (const auto& layout : {std::pair{"hundred_stops", hundredStops()},
                             std::pair{"far_margins", farMargins()}, std::pair{"far_stops", farStops()}}) {
    const std::string under = std::string("_under_") + layout.first;
    const DocFormat& f = layout.second;
    cases.push_back({"empty_paragraphs" + under, filled(size, f, {13})});
    cases.push_back({"hyphen_paragraphs" + under, filled(size, f, {13, 6})});
    cases.push_back({"letter_paragraphs" + under, filled(size, f, {'x', 13})});
    cases.push_back({"control_paragraphs" + under, filled(size, f, {1, 13})});
    cases.push_back({"tab_paragraphs" + under, filled(size, f, {9, 13})});
    cases.push_back({"decimal_tab_paragraphs" + under, filled(size, f, {8, '1', 13})});
    cases.push_back({"line_breaks" + under, filled(size, f, {27, 1, 3})});
    cases.push_back({"letter_lines" + under, filled(size, f, {'x', 27, 1, 3})});
    cases.push_back({"tab_lines" + under, filled(size, f, {9, 27, 1, 3})});
    cases.push_back({"specials" + under, filled(size, f, {5, 6, 7})});
    cases.push_back({"attribute_per_letter" + under, filled(size, f, {27, 3, 7, 0x60, 'x', 'y'})});
    cases.push_back({"mode_per_line" + under, filled(size, f, {27, 3, 14, 0, 0, 'x', 27, 1, 3})});
    {
      DocBuilder d;
      d.format(f).paraMode();
      hostile::fillRecords(d, {13, 6}, size);
      cases.push_back({"set_off_hyphen_paragraphs" + under, d.build()});
    }
    cases.push_back({"indent_per_paragraph" + under,
                     repeated(
                         size, [&f](DocBuilder& d) { d.format(f); },
                         [](DocBuilder& d) { d.indent(1).paragraphEnd(false).indent(2).paragraphEnd(); })});
  }
  // The narrowest column that still wraps, as far right as it can be.
  cases.push_back({"words_in_a_narrow_far_column",
                   filled(size, DocFormat().margins({505, 513}), {'a', 'b', ' ', 'c', ' ', 'd', 'e', 'f'})});
  cases.push_back({"controls", filled(size, hundredStops(), {1, 2, 3, 0x7f, 0x80, 0xff})});
  // A flood of the special with the longest escapes.
  cases.push_back({"required_hyphens", filled(size, hundredStops(), {6})});
  // Tables from tabs: rows of 101 one-letter cells under stops two columns
  // apart, in one long table and in tables of two rows each (a paragraph
  // of prose ends one), and with decimal tabs (right-aligned columns).
  {
    const DocFormat wide =
        DocFormat().tabs(stopsFrom(2, 100, 2)).alignChars(std::vector<uint8_t>(100, '.')).margins({1, 300});
    const auto row = [](DocBuilder& d, size_t cells, size_t step, bool decimal) {
      for (size_t i = 0; i + 1 < cells; ++i) {
        d.text("x");
        for (size_t k = 0; k < step; ++k) decimal ? d.decimalTab() : d.tab();
      }
      d.text("1").paragraphEnd();
    };
    cases.push_back({"one_table_of_101_columns", repeated(
                                                     size, [&](DocBuilder& d) { d.format(wide); },
                                                     [&](DocBuilder& d) { row(d, 101, 1, false); })});
    for (const bool decimal : {false, true}) {
      cases.push_back({std::string("tables_of_two_rows") + (decimal ? "_aligned" : ""),
                       repeated(
                           size, [&](DocBuilder& d) { d.format(wide); },
                           [&](DocBuilder& d) {
                             row(d, 101, 1, decimal);
                             row(d, 101, 1, decimal);
                             d.text("x").paragraphEnd();
                           })});
    }
  }
  cases.push_back(
      {"letters_that_need_escaping", filled(size, hundredStops(), {'<', '&', '"', '*', '\\', 0x01, 0xe9})});
  // A tab list of 100 stops at column 0 from the four bytes 01 00 (the list
  // is all zeros before any other), and one changed per paragraph.
  cases.push_back({"zero_stops", filled(size, DocFormat().raw({1, 0}), {13})});
  {
    DocBuilder d;
    d.format(DocFormat().raw({1, 0})).paragraphEnd();
    cases.push_back({"zero_stops_alone", d.build()});
  }
  // Each 01 00 reports the list in force again: 100 stops from two bytes.
  {
    DocBuilder d;
    d.format(farStops());
    DocFormat again;
    for (int i = 0; i < 760; ++i) again.raw({1, 0});
    d.format(again).paragraphEnd();
    cases.push_back({"tab_list_reported_again_and_again", d.build()});
  }
  // The longest style an empty paragraph can carry: three-digit margins
  // and the widest line spacing.
  cases.push_back(
      {"empty_paragraphs_under_the_widest_layout",
       filled(size, DocFormat().tabs(stopsFrom(4, 100, 1)).margins({101, 513}).lineSpacing(255), {13})});
  cases.push_back({"new_tab_list_per_paragraph",
                   repeated(
                       size, [](DocBuilder& d) { d.format(DocFormat().tabs(stopsFrom(4, 100, 1))); },
                       [](DocBuilder& d) {
                         d.format(DocFormat().tabs({5})).paragraphEnd(false);
                         d.format(DocFormat().tabs({6})).paragraphEnd();
                       })});
  cases.push_back(
      {"new_layout_per_paragraph", repeated(
                                       size, [](DocBuilder& d) { d.format(hundredStops()); },
                                       [](DocBuilder& d) {
                                         d.format(DocFormat().margins({2, 90})).paragraphEnd(false);
                                         d.format(DocFormat().margins({3, 91})).paragraphEnd();
                                       })});
  cases.push_back(
      {"each_stop_reached_by_a_decimal_tab", repeated(
                                                 size, [](DocBuilder& d) { d.format(hundredStops()); },
                                                 [](DocBuilder& d) {
                                                   for (int j = 0; j < 100; ++j) {
                                                     for (int k = 0; k < j; ++k) d.tab();
                                                     d.decimalTab().text("1.5").paragraphEnd();
                                                   }
                                                 })});
  // A decimal tab that reaches a stop for the first time announces the list
  // again with that stop aligned, and 01 00 announces it plain again: at
  // most 100 such lists of 100 stops, from a few bytes each.
  {
    DocBuilder d;
    d.format(hundredStops());
    for (int j = 0; j < 100; ++j) {
      for (int k = 0; k < j; ++k) d.tab();
      d.decimalTab().paragraphEnd();
      d.format(DocFormat().raw({1, 0}));
    }
    cases.push_back({"each_stop_aligned_then_plain_again", d.build()});
  }
  return cases;
}

// The largest number a counter of the output (a paragraph's index, a
// style's number) can reach: a document under 4 GiB has fewer paragraphs.
constexpr size_t kCounterDigits = 10;

// Where a format writes counters: the text before each one.
std::vector<std::string> counterPrefixes(const std::string& format) {
  if (format == "json") return {"\"index\":", "\"layout\":", "\"id\":", "\"tabs\":"};
  if (format == "trace") return {"\"chunk\":"};
  if (format == "fodt") return {"style-name=\"P", "style-name=\"T", "style:name=\"P", "style:name=\"T"};
  return {};
}

// The output's size were each of its counters as long as a counter can be:
// the bound must hold for the document's last paragraph as for its first.
size_t sizeWithLongestCounters(const std::string& out, const std::vector<std::string>& prefixes) {
  size_t size = out.size();
  for (const std::string& prefix : prefixes) {
    for (size_t at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at + 1)) {
      size_t digits = 0;
      while (at + prefix.size() + digits < out.size() &&
             std::isdigit(static_cast<unsigned char>(out[at + prefix.size() + digits])))
        ++digits;
      if (digits > 0 && digits < kCounterDigits) size += kCounterDigits - digits;
    }
  }
  return size;
}

// A name as long as a file's can be, of the characters that cost most in
// the formats that show it.
std::string costliestName() { return std::string(251, '<') + ".wm"; }

struct Variant {
  std::string format;
  std::vector<std::string> extraArgs;
  size_t caseSize = kCaseSize;
  // The cases it checks: those whose index is `part` modulo `parts`.
  size_t part = 0;
  size_t parts = 1;
};

void PrintTo(const Variant& v, std::ostream* os) {
  *os << v.format;
  for (const std::string& a : v.extraArgs) *os << " " << a;
  if (v.parts > 1) *os << " part " << v.part + 1 << " of " << v.parts;
}

// OpenDocument takes seconds a case under the sanitizers (librevenge and
// libzip at work): its cases are dealt over several tests, which ctest runs
// side by side.
constexpr size_t kOpenDocumentParts = 8;

std::vector<Variant> variants() {
  std::vector<Variant> all;
  for (const char* name : wmhost::formatNames()) {
    const wmhost::Format f = *wmhost::parseFormat(name);
    if (!hostt::wmviewWrites(f)) continue;
    // Under LeakSanitizer wmview -f pdf, png and svg fail: fontconfig keeps
    // its caches to the process's end, and the sanitizer reports them as leaks.
    const bool cairo = f == wmhost::Format::Pdf || f == wmhost::Format::Png || f == wmhost::Format::Svg;
    if (WMHOST_SANITIZED && cairo) continue;
    if (f == wmhost::Format::Odt || f == wmhost::Format::Fodt) {
      for (size_t part = 0; part < kOpenDocumentParts; ++part)
        all.push_back({name, {}, kCaseSize, part, kOpenDocumentParts});
      continue;
    }
    all.push_back({name, {}});
    if (f == wmhost::Format::Text) all.push_back({name, {"--color=always"}});
    if (f == wmhost::Format::Trace) all.push_back({name, {"--chunked"}, kChunkedCaseSize});
    if (f == wmhost::Format::Pandoc) all.push_back({name, {"--pandoc-api", "1.23"}});
  }
  return all;
}

class OutputBounds : public ::testing::TestWithParam<Variant> {
 protected:
  ScratchDir dir;

  // The output of `v` for `doc`, held to its format's bound.
  void expectWithinBound(const Variant& v, const std::string& what, const Bytes& doc, const fs::path& input) {
    const wmhost::OutputBound bound = wmhost::outputBound(*wmhost::parseFormat(v.format));
    writeFile(input, doc);
    const fs::path out = dir / ("out." + v.format);
    fs::remove(out);
    std::vector<std::string> args = {"--no-pager", "-f", v.format, "-o", out.string()};
    args.insert(args.end(), v.extraArgs.begin(), v.extraArgs.end());
    args.push_back(input.string());
    const RunResult r = runWmview(args, dir.path());
    if (r.status != 0) {  // a document refused: nothing may be left
      EXPECT_FALSE(fs::exists(out)) << v.format << " of " << what << ": " << r.err;
      return;
    }
    const size_t size = sizeWithLongestCounters(hostt::readFile(out), counterPrefixes(v.format));
    const size_t limit = bound.bytesPerDocumentByte * doc.size() + bound.headBytes;
    EXPECT_LE(size, limit) << v.format << " of " << what << " (" << doc.size() << " bytes): " << size
                           << " bytes, " << static_cast<double>(size) / static_cast<double>(doc.size())
                           << " per byte";
  }
};

TEST_P(OutputBounds, StaysWithinItsFormatsBoundOverTheCostliestDocuments) {
  const Variant& v = GetParam();
  const fs::path input = dir / costliestName();
  const std::vector<BoundCase> cases = boundCases(v.caseSize);
  for (size_t i = v.part; i < cases.size(); i += v.parts)
    expectWithinBound(v, cases[i].name, cases[i].bytes, input);
}

// Every format of the registry (and its costlier options), named in the
// test's name: "Json", "TextColorAlways", "TraceChunked", "OdtPart1Of8".
INSTANTIATE_TEST_SUITE_P(Formats, OutputBounds, ::testing::ValuesIn(variants()),
                         [](const ::testing::TestParamInfo<Variant>& param) {
                           std::string name;
                           bool upper = true;
                           std::string words = param.param.format;
                           for (const std::string& a : param.param.extraArgs) words += " " + a;
                           if (param.param.parts > 1)
                             words += " part " + std::to_string(param.param.part + 1) + " of " +
                                      std::to_string(param.param.parts);
                           for (const char c : words) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) {
                               upper = true;
                               continue;
                             }
                             name += upper ? static_cast<char>(std::toupper(c)) : c;
                             upper = false;
                           }
                           return name;
                         });

}  // namespace
