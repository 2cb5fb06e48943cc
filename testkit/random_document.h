// Seeded random documents for the tests, the stages and the benchmarks: one
// generator in profiles, each drawn for what its users check.
//
//   malformed   records of mostly malformed content (escapes with any
//               parameters, lying format lengths, stray control bytes) for
//               the invariance checks
//   prose       prose with the characters Markdown reads as markup,
//               attributes, line breaks, tab rows and format changes, for
//               the rendering stages (random_document SEED PATH)
//   markup      wmwrite markup of layouts, attributes and specials, and the
//               bytes wmwrite makes of it, written directly
//   typical     the benchmark document, at any size
//   plain       plain text that is not WordMARC, at any size
//   paragraphs  paragraphs of the document model (words, tabs, line breaks,
//               set-off runs under random stops and margins) for the text
//               renderer
//
// Seeds: a profile and a 32-bit seed give the same output on every run and
// from every compiler (no two draws share a call's arguments, whose order
// is the compiler's to choose). Each profile keeps the stream its
// users' figures and results were made with, so the engines differ by
// profile:
//   malformed, prose, paragraphs: std::mt19937(seed) drawn through
//     std::uniform_int_distribution (whose algorithm the standard leaves to
//     the library: the same bytes with one standard library);
//   markup: std::mt19937 seeded and drawn as Python's random.Random(seed)
//     (the markup was first written by a Python script; stage 60's
//     documents and the corpus stay what they were);
//   typical, plain: a xorshift64, fast enough for 256 MiB, on whose bytes
//     every speed figure was measured. Never change these bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "writer/doc_builder.h"

namespace randomdoc {

using wmwriter::Bytes;

struct Malformed {
  Bytes bytes;
  // A tab list of count 0 is read before any list of one or more stops: its
  // 100 zero stops are announced once and no chunk's prologue re-reads them.
  bool emptyListBeforeAnyList = false;
};
Malformed malformed(uint32_t seed);

Bytes prose(uint32_t seed);

// `blocks` paragraphs and format changes; 0 draws 5 to 39 of them.
std::string markup(uint32_t seed, int blocks = 0);
// What wmwrite makes of markup(seed, blocks).
Bytes markupBytes(uint32_t seed, int blocks = 0);

// At least `bytes` bytes: a format record with 10 tab stops, then paragraphs
// of 1 to 5 records of about 80 data bytes, an escape every 20 data bytes on
// average drawn from every type, a decimal tab line now and then, and now
// and then a new format record.
Bytes typical(size_t bytes, uint32_t seed);

// Exactly `bytes` bytes of words and line ends, with no escape byte in
// them: identification scans it to the end.
Bytes plain(size_t bytes, uint32_t seed);

struct Paragraph {
  struct Stop {
    int column;
    bool aligned;  // on '.'
  };
  struct Piece {
    enum Kind { kText, kTab, kLineBreak } kind;
    std::string text;  // a word, and a space after it or not
    bool setOff;       // in the special paragraph mode
    bool bold;
  };
  std::vector<Stop> stops;
  int leftMargin;   // columns
  int rightMargin;  // columns
  std::vector<Piece> pieces;
};
std::vector<Paragraph> paragraphs(uint32_t seed, int count);

}  // namespace randomdoc
