/*
 * Holds the tables that give attribute, special and mode codes their form in each output, and
 * encodes document bytes as UTF-8. Lookups scan constant arrays, so the pointers and references
 * they return stay valid for the whole run. For raised and lowered runs, scriptHasCharacters
 * decides whether the whole run can be mapped, and markScript then maps or brackets it.
 */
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

// The tab's null strings must not be appended: the HTML and Markdown renderers handle a tab before
// they look up a style.
constexpr SpecialStyle kSpecials[] = {
    {VW_SPECIAL_TAB, "tab", nullptr, nullptr, nullptr},
    {VW_SPECIAL_BYTE7, "required space", "\u00a0", "&nbsp;", "&nbsp;"},
    {VW_SPECIAL_ESC3, "line break", "\n", "<br>", "\\\n"},
    {VW_SPECIAL_BYTE6, "required hyphen", "\u2011", "&#8209;", "&#8209;"},
    {VW_SPECIAL_BYTE5, "soft hyphen", "", "&shy;", ""},
};

// The normal mode must stay first, as paragraphModeStyle falls back to that row.
constexpr ParagraphModeStyle kModes[] = {
    {VW_PARA_MODE_NORMAL, "normal", "", "normal", ""},
    {VW_PARA_MODE_SPECIAL, "set off", "\u2502 ", "set-off", "> "},
};

}  // namespace

// Row order sets nesting: the HTML renderer opens tags in this order and closes them in reverse.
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
  // Byte 10 becomes U+240A, written E2 90 8A; 127 needs its own case because its picture, U+2421,
  // does not follow the offset.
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

namespace {

// The code point of the byte raised or lowered, or 0 where there is none.
unsigned scriptCodePoint(unsigned char c, bool above) {
  if (c >= '0' && c <= '9') {
    // Raised 1, 2 and 3 are Latin-1 characters (B9, B2, B3), apart from the block holding the
    // other digits.
    if (above && c >= '1' && c <= '3') return c == '1' ? 0xb9u : 0xb0u + (c - '0');
    return (above ? 0x2070u : 0x2080u) + (c - '0');
  }
  // The order matches Unicode's: raised '=' at index 2 gives U+207C.
  const char* const signs = "+-=()";
  for (unsigned k = 0; signs[k] != 0; ++k)
    if (c == static_cast<unsigned char>(signs[k])) return (above ? 0x207au : 0x208au) + k;
  return 0;
}

// Has no one-byte form, so cp must be at least 0x80; scriptCodePoint's non-zero results are.
void appendCodePoint(std::string& out, unsigned cp) {
  if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
  } else {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
  }
  out += static_cast<char>(0x80 | (cp & 0x3f));
}

}  // namespace

bool scriptHasCharacters(const std::string& text, bool above) {
  for (const char c : text)
    if (c != ' ' && scriptCodePoint(static_cast<unsigned char>(c), above) == 0) return false;
  return true;
}

// `text` and `out` must be different strings, since `out` is cleared first. One unmappable
// character brackets the whole run: raised "2a" gives "^(2a)".
bool markScript(const std::string& text, bool above, std::string& out) {
  out.clear();
  if (scriptHasCharacters(text, above)) {
    for (const char c : text) {
      if (c == ' ')
        out += ' ';
      else
        appendCodePoint(out, scriptCodePoint(static_cast<unsigned char>(c), above));
    }
    return true;
  }
  out = above ? "^(" : "_(";
  out += text;
  out += ')';
  return false;
}

void appendDocumentChar(std::string& out, unsigned char byte, bool controlPictures) {
  char utf8[kLongestDocumentChar];
  const char* end = putDocumentChar(utf8, byte, controlPictures);
  out.append(utf8, static_cast<size_t>(end - utf8));
}

}  // namespace wmhost
