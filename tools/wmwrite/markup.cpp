#include "tools/wmwrite/markup.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace wmwrite {
namespace {

using wmt::Bytes;
using wmt::DocBuilder;
using wmt::Format;

constexpr size_t kMaxRecordData = 1531;
constexpr int kMaxTabStops = 100;  // the reader keeps 100 stops
constexpr uint8_t kEsc = 27;
// The reader's decimal tab look-ahead stops once it has taken this many
// bytes after the byte 8; the last of them is not examined.
constexpr size_t kLookAheadBytes = 2048;

struct Failure {
  int line;
  std::string reason;
};

// Closed records are handed on in parts of about this size, so the
// translator holds little more than one part and one record.
constexpr size_t kPartSize = size_t{1} << 20;

// What the look-ahead's layout needs of an item, a piece of a paragraph that
// must stay inside one record: a character, a control byte or a whole escape
// sequence.
enum class ItemKind : uint8_t {
  kPlain,
  kDecimalTab,    // starts the reader's look-ahead over the line
  kParagraphEnd,  // byte 13: ends that look-ahead
};

struct Item {
  uint16_t size = 0;
  ItemKind kind = ItemKind::kPlain;
  int line = 0;  // where the source wrote it
};

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

std::string counted(size_t n, std::string_view thing) {
  return std::to_string(n) + " " + std::string(thing) + (n == 1 ? "" : "s");
}

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// The named tags and the numbered ones they stand for (the names are what
// wmview and the other formats call the attributes).
struct TagName {
  std::string_view name;
  std::string_view numbered;
};
constexpr TagName kTagNames[] = {
    {"bold", "attr4"},    {"/bold", "/attr4"}, {"underline", "attr2"}, {"italic", "attr3"},
    {"strike", "attr12"}, {"sup", "above"},    {"sub", "below"},
};

std::string_view numberedTag(std::string_view name) {
  for (const TagName& t : kTagNames)
    if (t.name == name) return t.numbered;
  return name;
}

class Writer {
 public:
  Writer(const Output& out, std::vector<MarkupWarning>* warnings) : out_(out), warnings_(warnings) {}

  void finish() {
    closeGroup();
    if (paragraphPending_) endParagraph();
    if (!anyRecord_) doc_.format(Format());
    Bytes rest = doc_.build();
    if (!rest.empty()) out_(std::move(rest));
  }

  void line(int lineNo, std::string_view text) {
    lineNo_ = lineNo;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {  // a blank line
      closeGroup();
      if (paragraphPending_) endParagraph();
      return;
    }
    if (text[first] == '#') return;  // a comment
    if (text[first] == '@') {
      directive(text.substr(first + 1));
      return;
    }
    closeGroup();
    textLine(trimmed(text.substr(first)));
  }

 private:
  [[noreturn]] void fail(std::string reason) const { throw Failure{lineNo_, std::move(reason)}; }

  // ------------------------------------------------------------ numbers

  long number(std::string_view word, long low, long high, std::string_view what) const {
    long value = 0;
    int base = 10;
    std::string_view digits = word;
    bool negative = false;
    if (!digits.empty() && digits[0] == '-') {
      negative = true;
      digits.remove_prefix(1);
    }
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) fail(std::string(what) + " has two signs");
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
      base = 16;
      digits.remove_prefix(2);
    }
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
      fail(std::string(what) + " must be a number, not " + quoted(word));
    }
    if (negative) value = -value;
    if (value < low || value > high) {
      fail(std::string(what) + " must be from " + std::to_string(low) + " to " + std::to_string(high) +
           ", not " + std::string(word));
    }
    return value;
  }

  uint8_t byteArg(std::string_view word, std::string_view what) const {
    return static_cast<uint8_t>(number(word, 0, 255, what));
  }

  // ------------------------------------------------------------ characters

  // Decodes one character of the source (UTF-8) at `i` into its byte
  // (Latin-1: U+0020 to U+007E and U+00A0 to U+00FF).
  uint8_t character(std::string_view s, size_t& i) const {
    auto lead = static_cast<uint8_t>(s[i]);
    if (lead == '\t') fail("a tab character in the text: write {tab} or {dtab}");
    if (lead < 0x20 || lead == 0x7F) fail("control character " + std::to_string(lead) + " in the text");
    if (lead < 0x80) {
      ++i;
      return lead;
    }
    uint32_t code = 0;
    size_t extra = 0;
    if ((lead & 0xE0) == 0xC0) {
      code = lead & 0x1Fu;
      extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      code = lead & 0x0Fu;
      extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      code = lead & 0x07u;
      extra = 3;
    } else {
      fail("the source is not valid UTF-8");
    }
    for (size_t k = 1; k <= extra; ++k) {
      if (i + k >= s.size()) fail("the source is not valid UTF-8");
      auto next = static_cast<uint8_t>(s[i + k]);
      if ((next & 0xC0) != 0x80) fail("the source is not valid UTF-8");
      code = (code << 6) | (next & 0x3Fu);
    }
    i += extra + 1;
    if (code < 0xA0 || code > 0xFF) {
      char name[16];
      std::snprintf(name, sizeof name, "U+%04X", code);
      fail(std::string("character ") + name +
           " has no single-byte code (text may use U+0020 to U+007E and U+00A0 to U+00FF)");
    }
    return static_cast<uint8_t>(code);
  }

  // The characters of a tag's text, with \{ \} \\ taken literally.
  Bytes tagText(std::string_view s, std::string_view tag) const {
    Bytes out;
    size_t i = 0;
    while (i < s.size()) {
      if (s[i] == '\\') {
        if (i + 1 >= s.size()) fail("a backslash ends the text of {" + std::string(tag) + "}");
        char next = s[i + 1];
        if (next != '{' && next != '}' && next != '\\') fail(std::string("unknown escape \\") + next);
        out.push_back(static_cast<uint8_t>(next));
        i += 2;
        continue;
      }
      if (s[i] == '{') fail("a tag cannot hold another tag (write \\{ for a brace)");
      out.push_back(character(s, i));
    }
    if (out.empty()) fail("{" + std::string(tag) + ":...} needs at least one character");
    return out;
  }

  // Drops the spaces and tabs at the end of a text line (the caller has
  // dropped those at its start); an escaped space stays.
  static std::string_view trimmed(std::string_view s) {
    size_t end = s.size();
    while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\t')) --end;
    if (end < s.size()) {
      size_t slashes = 0;
      while (slashes < end && s[end - 1 - slashes] == '\\') ++slashes;
      if (slashes % 2 == 1) ++end;  // "\ " at the end of the line
    }
    return s.substr(0, end);
  }

  // ------------------------------------------------------------ format lines

  void directive(std::string_view body) {
    if (paragraphPending_) {
      fail("a format line must stand between paragraphs: end the paragraph first (blank line or {par})");
    }
    if (lookAheadOpen_) {
      fail("a format line after a {soft} that ends a line with a decimal tab: the look-ahead of line " +
           std::to_string(lookAheadLine_) + " would read it as text; end that paragraph with {par}");
    }
    std::vector<std::string_view> w = words(body);
    if (w.empty()) fail("'@' without a directive");
    std::string_view name = w[0];
    std::vector<std::string_view> args(w.begin() + 1, w.end());
    if (!group_) {
      group_.emplace();
      groupStops_.reset();
      groupAlign_.clear();
      groupLeftColumn_.reset();
    }
    if (name == "tabs") {
      if (args.empty()) fail("@tabs needs at least one column");
      if (args.size() > kMaxTabStops) fail("@tabs sets at most 100 stops");
      std::vector<uint16_t> columns;
      for (std::string_view a : args) {
        auto c = static_cast<uint16_t>(number(a, 0, 65535, "a tab column"));
        if (!columns.empty() && c <= columns.back()) fail("tab columns must increase: " + std::string(a));
        columns.push_back(c);
      }
      group_->tabs(columns);
      groupStops_ = static_cast<int>(columns.size());
      groupColumns_ = columns;
    } else if (name == "align") {
      if (args.empty()) fail("@align needs at least one character");
      if (args.size() > kMaxTabStops) fail("@align gives at most 100 characters");
      std::vector<uint8_t> chars;
      for (std::string_view a : args) {
        if (a.size() == 1) {
          chars.push_back(static_cast<uint8_t>(a[0]));
        } else {
          size_t i = 0;
          if (static_cast<uint8_t>(a[0]) >= 0x80) {
            uint8_t ch = character(a, i);
            if (i == a.size()) {
              chars.push_back(ch);
              continue;
            }
          }
          chars.push_back(byteArg(a, "an alignment character code"));
        }
      }
      group_->alignChars(chars);
      groupAlign_.push_back({lineNo_, chars});
    } else if (name == "margins") {
      if (args.empty() || args.size() > 2) fail("@margins takes a left and optionally a right column");
      std::vector<uint16_t> columns;
      for (std::string_view a : args) {
        columns.push_back(static_cast<uint16_t>(number(a, 1, 65535, "a margin column")));
      }
      if (columns.size() == 2 && columns[0] >= columns[1]) fail("the left margin must lie left of the right");
      group_->margins(columns);
      groupLeftColumn_ = columns[0] - 1;
    } else if (name == "spacing") {
      if (args.size() != 1) fail("@spacing takes one number of lines");
      group_->lineSpacing(static_cast<uint8_t>(number(args[0], 1, 255, "the line spacing")));
    } else if (name == "half-spacing") {
      if (args.size() != 1) fail("@half-spacing takes one number of half-lines");
      group_->halfLineSpacing(static_cast<uint8_t>(number(args[0], 1, 255, "the line spacing")));
    } else {
      fail("unknown directive @" + std::string(name) +
           " (known: tabs, align, margins, spacing, half-spacing)");
    }
  }

  // Ends a run of format lines: one format record.
  void closeGroup() {
    if (!group_) return;
    for (const auto& [line, chars] : groupAlign_) {
      if (!groupStops_) {
        throw Failure{line,
                      "@align needs @tabs among the same format lines (the reader announces "
                      "alignment characters only together with a tab list)"};
      }
      if (static_cast<int>(chars.size()) > *groupStops_) {
        throw Failure{line, "@align gives " + counted(chars.size(), "character") + " for " +
                                counted(static_cast<size_t>(*groupStops_), "tab stop")};
      }
      for (size_t i = 0; i < chars.size(); ++i) alignChars_[i] = chars[i];
    }
    if (groupStops_) {
      stopCount_ = *groupStops_;
      stopColumns_ = groupColumns_;
    }
    if (groupLeftColumn_) leftColumn_ = *groupLeftColumn_;
    column_ = leftColumn_;
    doc_.format(*group_);
    anyRecord_ = true;
    group_.reset();
    handOnFullPart();
  }

  // ------------------------------------------------------------ text

  // `endsRecord`: the reader drops the rest of the record after the item.
  void add(std::span<const uint8_t> item, bool endsRecord = false) {
    if (joinSpace_) {
      joinSpace_ = false;
      ordinary(' ');
    }
    place(item, ItemKind::kPlain, endsRecord);
  }

  // An escape sequence: every byte of it is checked against an open
  // look-ahead, which reads escapes as raw bytes.
  void addEscape(uint8_t type, const Bytes& params, bool endsRecord = false) {
    if (params.size() > 254) fail("an escape holds at most 254 parameter bytes");
    Bytes all{kEsc, static_cast<uint8_t>(1 + params.size()), type};
    all.insert(all.end(), params.begin(), params.end());
    checkRawBytes(all);
    add(all, endsRecord);
  }

  void checkRawBytes(const Bytes& bytes) const {
    if (!lookAheadOpen_) return;
    for (uint8_t b : bytes) {
      if (b == 8 || b == 9 || b == 13) {
        fail("this tag writes the byte " + std::to_string(b) +
             ", which the look-ahead of the decimal tab on line " + std::to_string(lookAheadLine_) +
             " reads as " + (b == 13 ? "the end of the line" : "a tab") +
             "; put it before the paragraph's first {dtab}");
      }
    }
  }

  void ordinary(uint8_t ch) {
    add({&ch, 1});
    // A soft hyphen shows nothing within a line.
    if (ch != 5) advance({&ch, 1});
  }

  void newLine() {
    closeSegment();
    column_ = leftColumn_ + indent_;
    lineTabs_ = 0;
    linePlainTab_ = false;
    lineDecimal_ = false;
    if (lookAheadOpen_) lookAheadCrossed_ = true;
  }

  void endParagraph() {
    joinSpace_ = false;
    const uint8_t end = 13;
    place({&end, 1}, ItemKind::kParagraphEnd, true);
    indent_ = 0;
    newLine();
    lookAheadOpen_ = false;
    flushParagraph();
  }

  void textLine(std::string_view s) {
    // The space that joins two lines of a paragraph goes in before the next
    // item that is not a paragraph, line or soft end, nor a tab.
    joinSpace_ = paragraphPending_ && !lastLineEndedWithBreak_;
    lastLineEndedWithBreak_ = false;
    size_t i = 0;
    while (i < s.size()) {
      lastLineEndedWithBreak_ = false;
      char c = s[i];
      if (c == '\\') {
        if (i + 1 >= s.size()) fail("a backslash ends the line (write \\\\ for a backslash)");
        char next = s[i + 1];
        if (next != '{' && next != '}' && next != '\\' && next != ' ' && next != '#' && next != '@') {
          fail(std::string("unknown escape \\") + next + " (known: \\{ \\} \\\\ \\# \\@ and \\ for a space)");
        }
        ordinary(static_cast<uint8_t>(next));
        i += 2;
        continue;
      }
      if (c == '}') fail("a '}' without its '{' (write \\} for a brace)");
      if (c == '{') {
        size_t j = i + 1;
        while (j < s.size() && s[j] != '}') j += (s[j] == '\\' && j + 1 < s.size()) ? 2 : 1;
        if (j >= s.size()) fail("a '{' without its '}' on this line");
        tag(s.substr(i + 1, j - i - 1));
        i = j + 1;
        continue;
      }
      ordinary(character(s, i));
    }
  }

  void tag(std::string_view body) {
    std::optional<std::string_view> text;
    size_t colon = body.find(':');
    if (colon != std::string_view::npos) {
      text = body.substr(colon + 1);
      body = body.substr(0, colon);
    }
    std::vector<std::string_view> w = words(body);
    if (w.empty()) fail("an empty tag");
    // Messages name the tag as written; the rest reads the numbered one.
    const std::string shown(w[0]);
    const std::string name(numberedTag(shown));
    std::vector<std::string_view> args(w.begin() + 1, w.end());

    auto expect = [&](size_t count, bool wantsText, std::string_view form) {
      if (args.size() != count || text.has_value() != wantsText) fail("write {" + std::string(form) + "}");
    };

    if (name == "tab" || name == "dtab" || name == "br" || name == "par" || name == "soft")
      joinSpace_ = false;
    if (name == "tab") {
      expect(0, false, "tab");
      if (!lineDecimal_) linePlainTab_ = true;
      ++lineTabs_;
      const uint8_t tabByte = 9;
      add({&tabByte, 1});
      plainTabColumn();
    } else if (name == "dtab") {
      expect(0, false, "dtab");
      decimalTab();
    } else if (name == "br") {
      expect(0, false, "br");
      addEscape(3, {});
      newLine();
      lastLineEndedWithBreak_ = true;
    } else if (name == "par") {
      expect(0, false, "par");
      endParagraph();
    } else if (name == "soft") {
      expect(0, false, "soft");
      softEnd();
    } else if (name == "attr4") {
      expect(0, false, shown);
      addEscape(4, {0});
    } else if (name == "/attr4") {
      expect(0, false, shown);
      addEscape(5, {0});
    } else if (name == "paramode") {
      expect(0, false, "paramode");
      addEscape(14, {0, 0});
    } else if (name == "number") {
      expect(1, false, "number N");
      auto v = static_cast<uint16_t>(number(args[0], -32768, 32767, "the number"));
      addEscape(10, {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
      const std::string digits = std::to_string(static_cast<int16_t>(v));
      advance({reinterpret_cast<const uint8_t*>(digits.data()), digits.size()});
    } else if (name == "indent") {
      expect(1, false, "indent COLUMNS");
      const long columns = number(args[0], 1, 256, "the indent");
      addEscape(15, {0, static_cast<uint8_t>(columns - 1)});
      indent_ = static_cast<int32_t>(columns);
      column_ = std::max(column_, leftColumn_ + indent_);
    } else if (name == "byte") {
      expect(1, false, "byte N");
      uint8_t b = byteArg(args[0], "the byte");
      if (b == 8 || b == 9) fail("write {dtab} or {tab} for a tab byte");
      if (b == 13) fail("write {par} for a paragraph end");
      if (b == kEsc) fail("the byte 27 starts an escape: write {esc TYPE ...}");
      ordinary(b);
    } else if (name == "esc") {
      if (args.empty() || text) fail("write {esc TYPE PARAMETER...}");
      uint8_t type = byteArg(args[0], "the escape type");
      if (type == 2) fail("write a format record with @ lines, not {esc 2}");
      if (type == 3) fail("write {br} for escape type 3");
      if (type == 11) fail("write {soft} for escape type 11");
      Bytes params;
      for (size_t k = 1; k < args.size(); ++k) params.push_back(byteArg(args[k], "a parameter byte"));
      // The reader drops the rest of the record after these types.
      bool dropsRecord = type == 17 || type == 19 || type == 25 || type == 27;
      addEscape(type, params, dropsRecord);
    } else if (name == "attr2" || name == "attr3" || name == "attr23" || name == "flags") {
      uint8_t flags = 0;
      if (name == "flags") {
        expect(1, true, "flags N:TEXT");
        flags = byteArg(args[0], "the flags");
      } else {
        expect(0, true, shown + ":TEXT");
        flags = name == "attr2" ? 0x40 : name == "attr3" ? 0x20 : 0x60;
      }
      const Bytes chars = tagText(*text, shown);
      for (uint8_t ch : chars) addEscape(7, {flags, ch});
      advance(chars);
    } else if (name == "attr12") {
      expect(0, true, shown + ":TEXT");
      const Bytes chars = tagText(*text, shown);
      for (uint8_t ch : chars) addEscape(6, {1, ch});
      advance(chars);
    } else if (name == "embed") {
      expect(0, true, "embed:TEXT");
      const Bytes chars = tagText(*text, shown);
      for (uint8_t ch : chars) addEscape(16, {ch});
      advance(chars);
    } else if (name == "above" || name == "below" || name == "shift") {
      uint8_t selector = 0;
      if (name == "shift") {
        expect(1, true, "shift SELECTOR:TEXT");
        selector = byteArg(args[0], "the selector");
      } else {
        expect(0, true, shown + ":TEXT");
        selector = name == "above" ? 10 : 4;
      }
      Bytes chars = tagText(*text, shown);
      if (chars.size() > 253) fail("{" + shown + ":...} holds at most 253 characters");
      Bytes params{selector};
      params.insert(params.end(), chars.begin(), chars.end());
      addEscape(8, params);
      advance(chars);
    } else if (shown == "/underline" || shown == "/italic" || shown == "/strike" || shown == "/sup" ||
               shown == "/sub") {
      fail("{" + shown.substr(1) + ":TEXT} takes its text in the tag and has no closing tag");
    } else {
      fail("unknown tag {" + shown + "}");
    }
  }

  void decimalTab() {
    if (stopCount_ == 0) fail("a decimal tab before any tab stops: put an @tabs line before it");
    if (!lineDecimal_ && linePlainTab_) {
      fail(
          "a {tab} comes before this line's first {dtab}: the reader counts tabs from the first decimal "
          "tab and would align the wrong stop; write {dtab} for the earlier tabs");
    }
    if (lookAheadOpen_ && lookAheadCrossed_) {
      fail("a {dtab} after a {br} or {soft} that follows the decimal tab of line " +
           std::to_string(lookAheadLine_) +
           ": that tab's look-ahead runs to the paragraph end and would number this one wrongly; "
           "start a new paragraph with {par}");
    }
    int stop = lineTabs_;
    if (stop >= stopCount_) {
      fail("this is tab " + std::to_string(stop + 1) + " of its line, but the tab list has only " +
           counted(static_cast<size_t>(stopCount_), "stop"));
    }
    if (alignChars_[stop] == 0) {
      fail("tab stop " + std::to_string(stop + 1) + " has no alignment character: give one with @align");
    }
    warnIfPastStop(stop);
    lineDecimal_ = true;
    ++lineTabs_;
    if (!lookAheadOpen_) {
      lookAheadOpen_ = true;
      lookAheadCrossed_ = false;
      lookAheadLine_ = lineNo_;
    }
    const uint8_t decimalTabByte = 8;
    place({&decimalTabByte, 1}, ItemKind::kDecimalTab, false);
  }

  // ------------------------------------------------------------ columns
  //
  // Where the text stands on its line, as wmview lays it out: from the left
  // margin and the indent, a column per character, a tab to the first stop
  // right of the text, and the text after a decimal tab placed so that its
  // alignment character (or, with none, its end) stands on the stop. It is
  // only used to warn of decimal tabs that cannot align.

  void advance(std::span<const uint8_t> chars) {
    if (!segment_) {
      column_ += static_cast<int32_t>(chars.size());
      return;
    }
    for (uint8_t ch : chars) {
      if (segment_->before < 0 && ch == segment_->align) segment_->before = segment_->length;
      ++segment_->length;
    }
  }

  void closeSegment() {
    if (!segment_) return;
    const Segment& s = *segment_;
    const int32_t start = s.stop - (s.before >= 0 ? s.before : s.length);
    column_ = std::max(start, s.from + 1) + s.length;
    segment_.reset();
  }

  // The first stop right of the text, or one column on.
  int32_t nextStopColumn() const {
    auto next = std::upper_bound(stopColumns_.begin(), stopColumns_.end(), column_);
    return next != stopColumns_.end() ? *next : column_ + 1;
  }

  void plainTabColumn() {
    closeSegment();
    column_ = nextStopColumn();
  }

  // The reader counts tabs and aligns the stop of this one's number; the
  // text only reaches a stop right of where it stands. Past the stop, the
  // column comes out ragged, and the stop stays an aligned one for every
  // later tab that reaches it, plain ones too.
  void warnIfPastStop(int stop) {
    closeSegment();
    const int32_t stopColumn = stopColumns_[static_cast<size_t>(stop)];
    if (column_ < stopColumn) {
      segment_ = Segment{column_, stopColumn, alignChars_[stop]};
      return;
    }
    if (warnings_ != nullptr) {
      const std::string n = std::to_string(stop + 1);
      warnings_->push_back({lineNo_, "this {dtab} cannot reach its stop: the text before it ends at column " +
                                         std::to_string(column_ - 1) + ", and stop " + n + " is at column " +
                                         std::to_string(stopColumn) +
                                         "; the column comes out ragged, and later tabs to stop " + n +
                                         ", plain ones too, align on its character (shorten the text or "
                                         "move the stop right)"});
    }
    // The text goes on at the next stop, left-aligned.
    column_ = nextStopColumn();
  }

  // Escape type 11 arms the soft end and drops the rest of its record; the
  // byte 4 in the next record is the soft paragraph end.
  void softEnd() {
    addEscape(11, {}, true);
    const uint8_t softEndByte = 4;
    add({&softEndByte, 1}, true);
    newLine();
    flushParagraph();
  }

  // ------------------------------------------------------------ records

  // Lays the paragraph out in records of at most 1531 data bytes, split
  // between items, each written as soon as it is full.
  void place(std::span<const uint8_t> bytes, ItemKind kind, bool endsRecord) {
    if (recordSize_ + bytes.size() > kMaxRecordData) writeRecord();
    record_.push_back(Item{static_cast<uint16_t>(bytes.size()), kind, lineNo_});
    recordData_.insert(recordData_.end(), bytes.begin(), bytes.end());
    recordSize_ += bytes.size();
    paragraphPending_ = true;
    if (endsRecord) writeRecord();
  }

  void flushParagraph() {
    if (!record_.empty()) writeRecord();
    paragraphPending_ = false;
    // A failure of the layout is told where the whole paragraph has been
    // read, so an error further on in it still comes first.
    if (layoutFailure_) throw *layoutFailure_;
  }

  void writeRecord() {
    if (!layoutFailure_) layOut();
    record_.clear();
    recordData_.clear();
    recordSize_ = 0;
  }

  void layOut() {
    if (!anyRecord_) doc_.format(Format());  // the reader recognises a document by its format record
    anyRecord_ = true;
    // Inside a decimal tab's look-ahead the reader also takes the length
    // field as text: pad the record so that neither of its bytes is 8, 9 or
    // 13 (a byte 0 is ignored by the reader).
    size_t pad = 0;
    if (layoutLookAhead_) {
      auto low = [&] { return (recordSize_ + pad + 4) & 0xFF; };
      while (low() == 8 || low() == 9 || low() == 13) ++pad;
    }
    for (size_t k = 0; k < pad; ++k) doc_.byte(0);
    if (layoutLookAhead_) lookAheadTaken_ += 2 + pad;  // the length field and the padding
    for (const Item& item : record_) {
      if (item.kind == ItemKind::kDecimalTab && layoutLookAhead_ && lookAheadTaken_ + 1 >= kLookAheadBytes) {
        layoutFailure_ =
            Failure{item.line, "this {dtab} stands " + std::to_string(lookAheadTaken_ + 1) +
                                   " bytes after the paragraph's first decimal tab, past the " +
                                   std::to_string(kLookAheadBytes - 1) +
                                   " that the reader's look-ahead examines; start a new paragraph"};
        return;
      }
      if (item.kind == ItemKind::kParagraphEnd) {
        layoutLookAhead_ = false;
      } else if (layoutLookAhead_) {
        lookAheadTaken_ += item.size;
      } else if (item.kind == ItemKind::kDecimalTab) {
        layoutLookAhead_ = true;
        lookAheadTaken_ = 0;
      }
    }
    if (layoutLookAhead_) lookAheadTaken_ += 2;  // the trailer
    doc_.bytes(recordData_);
    doc_.record();
    handOnFullPart();
  }

  void handOnFullPart() {
    if (doc_.openRecordOffset() - handedOn_ < kPartSize) return;
    Bytes part = doc_.takeClosed();
    handedOn_ += part.size();
    out_(std::move(part));
  }

  struct Segment {
    int32_t from;  // where the text stood at the tab
    int32_t stop;
    uint8_t align;
    int32_t length = 0;
    int32_t before = -1;  // characters before the first alignment character
  };

  const Output& out_;
  std::vector<MarkupWarning>* warnings_;
  size_t handedOn_ = 0;
  DocBuilder doc_;
  bool anyRecord_ = false;
  int lineNo_ = 0;

  std::optional<Format> group_;
  std::optional<int> groupStops_;
  std::vector<std::pair<int, std::vector<uint8_t>>> groupAlign_;
  std::vector<uint16_t> groupColumns_;
  std::optional<int32_t> groupLeftColumn_;
  int stopCount_ = 0;
  std::vector<uint16_t> stopColumns_;
  int32_t leftColumn_ = 0;
  int32_t indent_ = 0;
  int32_t column_ = 0;
  std::optional<Segment> segment_;
  std::array<uint8_t, kMaxTabStops> alignChars_{};

  std::vector<Item> record_;  // the items of the record being laid out
  Bytes recordData_;
  size_t recordSize_ = 0;
  std::optional<Failure> layoutFailure_;
  bool paragraphPending_ = false;
  bool lastLineEndedWithBreak_ = false;
  bool joinSpace_ = false;

  int lineTabs_ = 0;
  bool linePlainTab_ = false;
  bool lineDecimal_ = false;

  bool lookAheadOpen_ = false;
  bool lookAheadCrossed_ = false;
  int lookAheadLine_ = 0;
  bool layoutLookAhead_ = false;
  size_t lookAheadTaken_ = 0;  // bytes after the byte 8 that opened it
};

}  // namespace

std::optional<MarkupError> translate(std::string_view source, const Output& out,
                                     std::vector<MarkupWarning>* warnings) {
  Writer writer(out, warnings);
  int lineNo = 0;
  try {
    size_t start = 0;
    while (start < source.size()) {
      size_t end = source.find('\n', start);
      if (end == std::string_view::npos) end = source.size();
      writer.line(++lineNo, source.substr(start, end - start));
      start = end + 1;
    }
    writer.finish();
  } catch (const Failure& f) {
    return MarkupError{f.line, f.reason};
  }
  return std::nullopt;
}

Result translate(std::string_view source) {
  Result result;
  std::optional<MarkupError> error = translate(
      source, [&](Bytes&& part) { result.document.insert(result.document.end(), part.begin(), part.end()); },
      &result.warnings);
  result.ok = !error;
  if (error) {
    result.error = *error;
    result.document.clear();
  }
  return result;
}

}  // namespace wmwrite
