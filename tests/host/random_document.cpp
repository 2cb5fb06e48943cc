// Writes seeded random documents for the rendering checks: prose with the
// characters Markdown would read as markup (at line starts too), attributes,
// line breaks, paragraph mode, specials, indents, runs of tab rows under
// shared stops, and format changes. The same seed writes the same bytes.
//   random_document SEED PATH
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "writer/doc_builder.h"

namespace {

using wmwriter::DocBuilder;
using wmwriter::Format;

// Entries are picked by index, so adding, removing or reordering one changes the bytes that
// existing seeds give. The two accented words hold single bytes, written as hex escapes.
const char* const kWords[] = {
    "the",    "works", "order", "paper", "ink",  "Eastport", "ledger",  "quay", "press", "stock", "week",
    "1.",     "2)",    "-",     "+",     "*",    "#",        ">",       "%",    ":",     "a.",    "(b)",
    "iv.",    "_x_",   "`c`",   "[n]",   "<t>",  "&amp;",    "~s~",     "^2^",  "$5",    "@name", "a|b",
    "back\\", "--",    "...",   "=",     "===",  "---",      "1986.",   "Ms.",  "P.S.",  "{x}",   "!",
    "'q'",    "\"d\"", "e.g.",  "12.50", "3,25", "caf\xe9",  "na\xefve"};

// Every choice draws from the one engine, so the order of draws decides the output: an extra draw
// anywhere shifts all that follow it.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  // Both ends are inclusive, and lo must not exceed hi.
  int in(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(int n) { return in(1, n) == 1; }
  const char* word() { return kWords[in(0, static_cast<int>(sizeof kWords / sizeof *kWords) - 1)]; }

  Format format() {
    std::vector<uint16_t> stops;
    std::vector<uint8_t> align;
    // Stops ascend and stay below column 80. Even the sparsest draw, 24, 38, 52, 66, gives four,
    // more than the three decimal tabs a row in tabRows() can use.
    for (uint16_t c = static_cast<uint16_t>(in(12, 24)); c < 80 && stops.size() < 6;
         c = static_cast<uint16_t>(c + in(6, 14))) {
      stops.push_back(c);
      align.push_back(chance(3) ? ',' : '.');
    }
    Format f;
    // The braces make the left margin's draw come before the right's. The ranges keep left (at
    // most 12) below right (at least 50).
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
      // Values 1 to 7 each pick a special case; the other 33 of 40 give a plain word. A 6 on the
      // first word also falls through to a plain word, so prose never opens with a line end.
      const int what = in(1, 40);
      if (what == 1) {
        doc.attr4On().text(word()).attr4Off();
      } else if (what == 2) {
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
      // Falls after the 40th word, then every 40 more; document() asks for at most 60, so at most
      // once a paragraph.
      if (k % 40 == 39) doc.record();
    }
  }

  // A run of rows: a label, then numbers on decimal tabs from the first stop.
  void tabRows(DocBuilder& doc) {
    // Drawn once, so the rows of a run have equally many numbers.
    const int columns = in(1, 3);
    for (int row = in(2, 5); row > 0; --row) {
      doc.text(word());
      for (int c = 0; c < columns; ++c) {
        doc.decimalTab().text(std::to_string(in(0, 999)) +
                              (chance(2) ? "." + std::to_string(in(0, 99)) : ""));
      }
      doc.paragraphEnd();
    }
  }

  std::vector<uint8_t> document() {
    DocBuilder doc;
    doc.format(format());
    for (int p = in(20, 50); p > 0; --p) {
      // A format change uses up a round without adding a paragraph, while tabRows() adds two to
      // five.
      const int what = in(1, 12);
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
  std::mt19937 rng_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SEED PATH\n", argv[0]);
    return 2;
  }
  Generator g(static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)));
  const std::vector<uint8_t> bytes = g.document();
  std::FILE* out = std::fopen(argv[2], "wb");
  // fclose is checked too, since buffered bytes may only reach the disk there.
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
      std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
