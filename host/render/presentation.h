// How wmview shows what the filter reports: the attribute codes, the special
// character codes and the paragraph modes, each defined once here and used
// by every renderer. docs/presentation.md documents the same table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "wmfilter/wmfilter.h"

namespace wmhost {

struct AttributeStyle {
  int32_t code;
  const char* name;     // as the JSON model and docs/presentation.md call it
  const char* ansi;     // SGR parameter for text on a terminal
  const char* htmlTag;  // element around the run
  const char* mdOpen;   // pandoc's Markdown marks around the run
  const char* mdClose;
  bool mdEscapeSpaces;  // superscript and subscript marks may not hold a bare space
  const char* gfmOpen;  // the same in CommonMark with GitHub's extensions
  const char* gfmClose;
};

struct SpecialStyle {
  int32_t code;
  const char* name;
  const char* text;  // UTF-8 in text output; null for the tab, which the layout sizes
  const char* html;
  const char* markdown;
};

struct ParagraphModeStyle {
  int32_t mode;
  const char* name;
  const char* textPrefix;
  const char* htmlClass;
  const char* mdPrefix;
};

std::span<const AttributeStyle> attributeStyles();
std::span<const SpecialStyle> specialStyles();
std::span<const ParagraphModeStyle> paragraphModeStyles();

// Null for a code outside the table.
const AttributeStyle* attributeStyle(int32_t code);
const SpecialStyle* specialStyle(int32_t code);
// The style of mode 1 for any mode outside the table.
const ParagraphModeStyle& paragraphModeStyle(int32_t mode);

// A document byte as UTF-8: bytes 128 to 255 are Latin-1; with
// `controlPictures` the C0 controls and 127 become their visible pictures
// (U+2400 on), so a byte 10 in the text cannot break a line of the output.
void appendDocumentChar(std::string& out, unsigned char byte, bool controlPictures);
// The same written at `out`, which has room for kLongestDocumentChar bytes;
// answers the end of what it wrote.
char* putDocumentChar(char* out, unsigned char byte, bool controlPictures);
constexpr size_t kLongestDocumentChar = 3;

// Plain text without colour marks a raised or lowered run so that it cannot
// join the text around it ("1921.2" from 1921 and a footnote mark 2): as
// Unicode's superscript or subscript characters where every character of the
// run has one (digits, + - = ( ), spaces staying spaces), else between
// "^(" or "_(" and ")". Answers true with the UTF-8 form in `out`, each
// character but a space one column; or false with `out` the run's document
// bytes inside their marks.
bool markScript(const std::string& text, bool above, std::string& out);
// Whether markScript writes the run in characters of its own (no marks).
bool scriptHasCharacters(const std::string& text, bool above);
// The attributes markScript marks: raised, lowered.
constexpr uint32_t kRaisedAttribute = uint32_t{1} << VW_ATTR_ABOVE;
constexpr uint32_t kLoweredAttribute = uint32_t{1} << VW_ATTR_BELOW;

// Twips per column: horizontal positions become character cells.
constexpr int32_t kTwipsPerColumn = 144;
// Twips of one line of single spacing.
constexpr int32_t kTwipsPerLine = 240;

}  // namespace wmhost
