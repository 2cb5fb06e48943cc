#include "bench/support/documents.h"

#include <map>
#include <string>

#include "format/codes.h"

namespace wmb {
namespace {

using wmwriter::DocBuilder;
using wmwriter::Format;

// A small fast generator: the documents must be the same on every run, and
// making 256 MiB must not take long.
class Rng {
 public:
  explicit Rng(uint32_t seed) : state_(0x9E3779B97F4A7C15ull ^ seed) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<uint32_t>(state_ >> 32);
  }
  // Uniform in [lo, hi].
  uint32_t in(uint32_t lo, uint32_t hi) { return lo + next() % (hi - lo + 1); }
  bool chance(uint32_t oneIn) { return next() % oneIn == 0; }

 private:
  uint64_t state_;
};

constexpr const char* kWords[] = {
    "the",     "of",     "and",      "to",     "a",      "in",    "for",     "is",     "on",   "that",
    "by",      "this",   "with",     "report", "annual", "total", "account", "budget", "plan", "office",
    "meeting", "review", "customer", "order",  "letter", "note",  "figure",  "table",  "page", "section"};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];

// Words and spaces, now and then a capital or a full stop.
std::string words(Rng& rng, size_t length) {
  std::string s;
  while (s.size() < length) {
    if (!s.empty()) s += rng.chance(12) ? ". " : " ";
    std::string w = kWords[rng.next() % kWordCount];
    if (rng.chance(8)) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    s += w;
  }
  s.resize(length);
  return s;
}

Format typicalFormat(Rng& rng) {
  std::vector<uint16_t> tabs;
  uint16_t column = static_cast<uint16_t>(rng.in(3, 6));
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
void addEscape(DocBuilder& doc, Rng& rng, uint8_t type) {
  using wmformat::EscapeClass;
  const auto letter = [&] { return static_cast<char>('a' + rng.in(0, 25)); };
  switch (wmformat::kEscapeClasses[type]) {
    case EscapeClass::kLineBreak: doc.lineEnd(); break;
    case EscapeClass::kAttr4On: doc.attr4On(); break;
    case EscapeClass::kAttr4Off: doc.attr4Off(); break;
    case EscapeClass::kAttr12Char: doc.attr12Char(letter()); break;
    case EscapeClass::kCharAttrs:
      doc.charAttrs(rng.chance(2) ? 0x40 : (rng.chance(2) ? 0x20 : 0x60), letter());
      break;
    case EscapeClass::kShiftedRun: doc.shifted(rng.chance(2) ? 3 : 10, words(rng, rng.in(1, 4))); break;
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
      doc.escape(type, {static_cast<uint8_t>(rng.in(0, 255)), static_cast<uint8_t>(rng.in(0, 255))});
      break;
  }
}

// Every type but the format record (2), which comes as a record of its own.
uint8_t drawEscapeType(Rng& rng, bool mayEndRecord) {
  for (;;) {
    const auto type = static_cast<uint8_t>(rng.in(0, 30));
    if (type == wmformat::kEscFormatRecord) continue;
    if (wmformat::ends_record(type) && !mayEndRecord) continue;
    return type;
  }
}

// About `dataBytes` data bytes of text with escapes; the last record of a
// paragraph ends with 13.
void addRecord(DocBuilder& doc, Rng& rng, size_t dataBytes, bool lastOfParagraph, bool& softEndArmed) {
  size_t taken = 0;
  bool ended = false;
  if (softEndArmed && rng.chance(2)) {
    doc.text(words(rng, rng.in(5, 30))).softEnd();  // byte 4 ends the paragraph softly
    softEndArmed = false;
  }
  while (taken < dataBytes) {
    const size_t run = rng.in(1, 37);  // an escape every 20 bytes on average
    doc.text(words(rng, run));
    taken += run + 3;
    if (rng.chance(4)) doc.tab();
    const uint8_t type = drawEscapeType(rng, !lastOfParagraph);
    addEscape(doc, rng, type);
    if (wmformat::ends_record(type)) {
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
void addDecimalTabLine(DocBuilder& doc, Rng& rng) {
  doc.text(words(rng, rng.in(4, 16)));
  for (uint32_t i = 0, n = rng.in(1, 3); i < n; ++i) {
    doc.decimalTab().text(std::to_string(rng.in(0, 99999)) + "." + std::to_string(rng.in(0, 99)));
  }
  doc.paragraphEnd();
}

}  // namespace

Bytes makeTypicalDocument(size_t bytes, uint32_t seed) {
  Rng rng(seed);
  DocBuilder doc;
  doc.format(typicalFormat(rng));
  bool softEndArmed = false;
  // Every paragraph closes its records, so the built size is known here.
  while (doc.openRecordOffset() < bytes) {
    if (rng.chance(400)) doc.format(typicalFormat(rng));
    if (rng.chance(20)) {
      addDecimalTabLine(doc, rng);
      continue;
    }
    const uint32_t records = rng.in(1, 5);
    for (uint32_t r = 1; r <= records; ++r) addRecord(doc, rng, rng.in(60, 100), r == records, softEndArmed);
  }
  return doc.build();
}

Bytes makePlainFile(size_t bytes, uint32_t seed) {
  Rng rng(seed);
  Bytes out;
  out.reserve(bytes + 128);
  while (out.size() < bytes) {
    const std::string line = words(rng, rng.in(20, 90));
    out.insert(out.end(), line.begin(), line.end());
    out.push_back('\n');
  }
  out.resize(bytes);
  return out;
}

const Bytes& typicalDocument(size_t mib) {
  static std::map<size_t, Bytes> made;
  auto it = made.find(mib);
  if (it == made.end()) it = made.emplace(mib, makeTypicalDocument(mib * kMiB, 1)).first;
  return it->second;
}

const Bytes& plainFile(size_t mib) {
  static std::map<size_t, Bytes> made;
  auto it = made.find(mib);
  if (it == made.end()) it = made.emplace(mib, makePlainFile(mib * kMiB, 2)).first;
  return it->second;
}

}  // namespace wmb
