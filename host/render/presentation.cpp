#include "host/render/presentation.h"

#include "wmfilter/wmfilter.h"

namespace wmhost {
namespace {

// Attribute 11 sits below the baseline and 10 above it (escape type 8 picks
// one by its selector); 4 spans text until switched off; 2, 3 and 12 mark one
// character each.
constexpr AttributeStyle kAttributes[] = {
    {VW_ATTR_2, "underline", "4", "u", "[", "]{.underline}", false, "<u>", "</u>"},
    {VW_ATTR_3, "italic", "3", "i", "*", "*", false, "*", "*"},
    {VW_ATTR_4, "bold", "1", "b", "**", "**", false, "**", "**"},
    {VW_ATTR_ABOVE, "superscript", "35", "sup", "^", "^", true, "<sup>", "</sup>"},
    {VW_ATTR_BELOW, "subscript", "36", "sub", "~", "~", true, "<sub>", "</sub>"},
    {VW_ATTR_12, "overstrike", "9", "s", "~~", "~~", false, "~~", "~~"},
};

constexpr SpecialStyle kSpecials[] = {
    {VW_SPECIAL_TAB, "tab", nullptr, nullptr, nullptr},
    {VW_SPECIAL_BYTE7, "required space", "\u00a0", "&nbsp;", "&nbsp;"},
    {VW_SPECIAL_ESC3, "line break", "\n", "<br>", "\\\n"},
    {VW_SPECIAL_BYTE6, "required hyphen", "\u2011", "&#8209;", "&#8209;"},
    {VW_SPECIAL_BYTE5, "soft hyphen", "", "&shy;", ""},
};

constexpr ParagraphModeStyle kModes[] = {
    {VW_PARA_MODE_NORMAL, "normal", "", "normal", ""},
    {VW_PARA_MODE_SPECIAL, "set off", "\u2502 ", "set-off", "> "},
};

}  // namespace

std::span<const AttributeStyle> attributeStyles() { return kAttributes; }
std::span<const SpecialStyle> specialStyles() { return kSpecials; }
std::span<const ParagraphModeStyle> paragraphModeStyles() { return kModes; }

const AttributeStyle* attributeStyle(int32_t code) {
  for (const AttributeStyle& a : kAttributes)
    if (a.code == code) return &a;
  return nullptr;
}

const SpecialStyle* specialStyle(int32_t code) {
  for (const SpecialStyle& s : kSpecials)
    if (s.code == code) return &s;
  return nullptr;
}

const ParagraphModeStyle& paragraphModeStyle(int32_t mode) {
  for (const ParagraphModeStyle& m : kModes)
    if (m.mode == mode) return m;
  return kModes[0];
}

char* putDocumentChar(char* out, unsigned char byte, bool controlPictures) {
  if (controlPictures && (byte < 0x20 || byte == 0x7f)) {
    const unsigned picture = byte == 0x7f ? 0x2421u : 0x2400u + byte;
    *out++ = static_cast<char>(0xe0 | (picture >> 12));
    *out++ = static_cast<char>(0x80 | ((picture >> 6) & 0x3f));
    *out++ = static_cast<char>(0x80 | (picture & 0x3f));
  } else if (byte < 0x80) {
    *out++ = static_cast<char>(byte);
  } else {
    *out++ = static_cast<char>(0xc0 | (byte >> 6));
    *out++ = static_cast<char>(0x80 | (byte & 0x3f));
  }
  return out;
}

void appendDocumentChar(std::string& out, unsigned char byte, bool controlPictures) {
  char utf8[kLongestDocumentChar];
  const char* end = putDocumentChar(utf8, byte, controlPictures);
  out.append(utf8, static_cast<size_t>(end - utf8));
}

}  // namespace wmhost
