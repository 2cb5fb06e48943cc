// The document format's numbers, in one place: the control bytes of the
// text, the record framing, the escape types with the class of their
// parameters, and the format record's sub-record codes. Numbers only: the
// library's reader dispatches on them, and the writer, the test kit and the
// benchmarks write documents with them. Nothing here needs more than the
// C++ standard library.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

namespace wmformat {

// ---- Records: a big-endian length field (data bytes + 4), the data, and a
// trailer of two bytes.
inline constexpr uint32_t kLengthFieldBytes = 2;
inline constexpr uint32_t kTrailerBytes = 2;
inline constexpr uint32_t kRecordOverhead = kLengthFieldBytes + kTrailerBytes;
inline constexpr uint32_t kMaxRecordData = 1531;  // a length field of at most 0x05FF
inline constexpr uint8_t kMaxLengthHighByte = 5;  // a higher one reads as 0
// A record holds at least one data byte: the reader takes a length field
// below this as this. The longest is the length field 0x05FF.
inline constexpr uint32_t kShortestRecord = kRecordOverhead + 1;
inline constexpr uint32_t kLongestRecord = kRecordOverhead + kMaxRecordData;
inline constexpr std::array<uint8_t, kTrailerBytes> kTrailer = {0, 0};

// ---- Control bytes of the text. Every other byte is a character.
inline constexpr uint8_t kNullByte = 0;          // sends nothing
inline constexpr uint8_t kSoftParagraphEnd = 4;  // a paragraph end after escape type 11
inline constexpr uint8_t kSpecialByte5 = 5;
inline constexpr uint8_t kSpecialByte6 = 6;
inline constexpr uint8_t kRequiredSpace = 7;
inline constexpr uint8_t kDecimalTab = 8;
inline constexpr uint8_t kTab = 9;
inline constexpr uint8_t kByte11 = 11;  // sends nothing
inline constexpr uint8_t kParagraphEnd = 13;
inline constexpr uint8_t kEscape = 27;  // ESC, length byte n, type, n - 1 parameter bytes
inline constexpr std::array<uint8_t, 10> kControlBytes = {
    kNullByte, kSoftParagraphEnd, kSpecialByte5, kSpecialByte6, kRequiredSpace, kDecimalTab,
    kTab,      kByte11,           kParagraphEnd, kEscape};

// ---- Escape types.
inline constexpr uint8_t kEscFormatRecord = 2;
inline constexpr uint8_t kEscLineBreak = 3;
inline constexpr uint8_t kEscAttr4On = 4;
inline constexpr uint8_t kEscAttr4Off = 5;
inline constexpr uint8_t kEscAttr12Char = 6;
inline constexpr uint8_t kEscCharAttrs = 7;
inline constexpr uint8_t kEscShiftedRun = 8;
inline constexpr uint8_t kEscNumber = 10;
inline constexpr uint8_t kEscArmSoftEnd = 11;
inline constexpr uint8_t kEscParaMode = 14;
inline constexpr uint8_t kEscIndent = 15;
inline constexpr uint8_t kEscEmbeddedChar = 16;

// What an escape's parameters are, by type.
enum class EscapeClass : uint8_t {
  kNone,          // nothing taken, nothing sent: the following bytes are text
  kPassedOver,    // n - 1 parameter bytes passed over
  kFormatRecord,  // the format record's sub-records
  kLineBreak,     // n - 1 bytes passed over; ends the line
  kAttr4On,       // one byte when n > 1
  kAttr4Off,      // one byte when n > 1
  kAttr12Char,    // a count k, a character, then k - 1 bytes passed over
  kCharAttrs,     // flags (0x40: attribute 2, 0x20: attribute 3), a character
  kShiftedRun,    // a selector (below 7: below the line, above 7: above), n - 2 characters
  kNumber,        // a big-endian number, then n - 3 bytes passed over
  kArmSoftEnd,    // the rest of the record dropped; byte 4 then ends a paragraph
  kParaMode,      // two bytes
  kIndent,        // a byte passed over, then the indent in columns
  kEmbeddedChar,  // one character
  kDropsRecord,   // the rest of the record dropped
};

// The escape types, in order, whose parameters are passed over, and those
// that drop the rest of their record: for writers that draw one at random.
inline constexpr std::array<uint8_t, 11> kPassedOverTypes = {1, 9, 13, 18, 20, 21, 22, 23, 24, 26, 28};
inline constexpr std::array<uint8_t, 4> kRecordDroppingTypes = {17, 19, 25, 27};

inline constexpr std::array<EscapeClass, 256> kEscapeClasses = [] {
  std::array<EscapeClass, 256> classes{};  // kNone: 0, 12, 29 and above
  for (uint8_t type : kPassedOverTypes) classes[type] = EscapeClass::kPassedOver;
  for (uint8_t type : kRecordDroppingTypes) classes[type] = EscapeClass::kDropsRecord;
  const std::pair<uint8_t, EscapeClass> single[] = {
      {kEscFormatRecord, EscapeClass::kFormatRecord},
      {kEscLineBreak, EscapeClass::kLineBreak},
      {kEscAttr4On, EscapeClass::kAttr4On},
      {kEscAttr4Off, EscapeClass::kAttr4Off},
      {kEscAttr12Char, EscapeClass::kAttr12Char},
      {kEscCharAttrs, EscapeClass::kCharAttrs},
      {kEscShiftedRun, EscapeClass::kShiftedRun},
      {kEscNumber, EscapeClass::kNumber},
      {kEscArmSoftEnd, EscapeClass::kArmSoftEnd},
      {kEscParaMode, EscapeClass::kParaMode},
      {kEscIndent, EscapeClass::kIndent},
      {kEscEmbeddedChar, EscapeClass::kEmbeddedChar},
  };
  for (const auto& [type, klass] : single) classes[type] = klass;
  return classes;
}();

// The class of a type as the reader meets it: -1 (the data ended after the
// ESC) is of none.
constexpr EscapeClass escape_class(int16_t type) {
  return type >= 0 && type <= 255 ? kEscapeClasses[static_cast<uint8_t>(type)] : EscapeClass::kNone;
}

// An escape ends its record's text: the reader drops what follows it.
constexpr bool ends_record(uint8_t type) {
  const EscapeClass c = kEscapeClasses[type];
  return c == EscapeClass::kDropsRecord || c == EscapeClass::kArmSoftEnd;
}

// ---- The format record (escape type 2): ESC, a length byte, the type, two
// bytes not used, then sub-records up to the end of the record. A length
// byte of 0 has the reader record the format record's position; 1 or 2
// drops the rest of the record.
inline constexpr uint32_t kFormatRecordUnusedBytes = 2;
inline constexpr uint8_t kFormatLengthRecorded = 0;
inline constexpr bool format_record_dropped(uint8_t lengthByte) { return lengthByte == 1 || lengthByte == 2; }

// Sub-record codes. The codes not named (0, 4, 6, 11 and above) are a count
// n and 2n bytes, passed over.
inline constexpr uint8_t kSubTabs = 1;             // count n; n big-endian columns
inline constexpr uint8_t kSubMargins = 2;          // count n; n big-endian columns (left, right, ...)
inline constexpr uint8_t kSubLineSpacing = 3;      // two bytes not used; lines
inline constexpr uint8_t kSubLinesPerPage = 5;     // three bytes, passed over
inline constexpr uint8_t kSubAlignChars = 7;       // count n; n pairs (a byte not used, the character)
inline constexpr uint8_t kSubHalfLineSpacing = 8;  // two bytes not used; half-lines
inline constexpr uint8_t kSubSuperscript = 9;      // five bytes, passed over
inline constexpr uint8_t kSubHeader = 10;          // four bytes, a big-endian length, that many bytes
inline constexpr uint32_t kSpacingUnusedBytes = 2;
inline constexpr uint32_t kLinesPerPageBytes = 3;
inline constexpr uint32_t kSuperscriptBytes = 5;
inline constexpr uint32_t kHeaderUnusedBytes = 4;

}  // namespace wmformat
