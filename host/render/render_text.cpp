// Plain text: the left margin and indent as leading spaces, tabs as spaces
// up to their stop, every line wrapped at the right margin, a new line per
// line break, line spacing rounded down to whole lines, set-off lines marked
// by a bar in the left margin, and the attributes as ANSI styles when colour
// is on.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/render/damage_note.h"
#include "host/render/presentation.h"
#include "host/render/renderer.h"
#include "host/render/text_layout.h"

namespace wmhost {
namespace {

// Eight bytes in a word: 0x80 in each byte that is zero, 0 in the others
// (exact, no false hits).
constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHighs = 0x8080808080808080u;
constexpr uint64_t zeroBytes(uint64_t word) { return ~(((word & ~kHighs) + ~kHighs) | word) & kHighs; }

// Nonzero when a byte of the word lies outside printable ASCII and space
// (0x20 to 0x7e).
constexpr uint64_t nonAsciiBytes(uint64_t word) {
  const uint64_t low = word & ~kHighs;
  const uint64_t below20 = ~(low + kOnes * 0x60) & kHighs;
  const uint64_t is7f = (low + kOnes) & kHighs;
  return below20 | is7f | (word & kHighs);
}

// A short fill of spaces or line ends is one store of this many bytes
// from a constant, into room that has them to spare: a call to memset for
// a byte or two costs more than the rest of the line's end.
constexpr size_t kShortFill = 16;
constexpr char kSpaces[kShortFill + 1] = "                ";
constexpr char kLineEnds[kShortFill + 1] = "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n";
static_assert(std::string_view(kSpaces).size() == kShortFill &&
              std::string_view(kLineEnds).size() == kShortFill);

// `count` copies of the byte `fill` (kShortFill of them) holds, at `to`,
// which has room for at least kShortFill bytes when count is fewer.
inline void putFill(char* to, const char (&fill)[kShortFill + 1], size_t count) {
  if (count <= kShortFill)
    std::memcpy(to, fill, kShortFill);
  else
    std::memset(to, fill[0], count);
}

// Output gathers to about this much before it goes to the stream, so the
// stream sees a few large writes rather than one per paragraph.
constexpr size_t kOutputBatch = size_t{1} << 16;

constexpr AttributeSet kAbove = kRaisedAttribute;
constexpr AttributeSet kBelow = kLoweredAttribute;

// Bytes of the UTF-8 sequence that starts with `lead`.
size_t utf8Length(unsigned char lead) { return (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : 1; }

class TextRenderer : public Renderer {
 public:
  TextRenderer(std::ostream& out, bool color) : out_(out), color_(color) {}

  void paragraph(const Paragraph& p) override {
    layoutMargins(p, cols_);
    const ParagraphColumns& cols = cols_;
    setPrefixes(cols.startColumn);
    // Whole lines only: 1.5 shows as single spacing, 2 as one empty line.
    extraLines_ = std::clamp(p.layout.lineSpacing / kTwipsPerLine - 1, 0, 8);
    const int32_t width = cols.rightColumn - cols.startColumn;
    const int32_t limit = tabLimit(cols);

    startLine();
    bool hasTab = false;
    size_t segment = 0;  // the first item of the line being built
    for (size_t i = 0; i < p.items.size(); ++i) {
      const Item& item = p.items[i];
      const bool setOff = isSetOff(item);
      const size_t itemStart = lineLen_;
      if (item.kind == Item::Text) {
        if (marksScript(item)) {
          appendScript(item);
        } else {
          setStyle(item.attrs);
          appendRun(item);
        }
      } else if (item.special == VW_SPECIAL_TAB) {
        hasTab = true;
        setStyle(0);
        if (lineState_ == LineState::Noted) lineAscii_ = false;
        lineState_ = LineState::Unwrapped;  // wrapped by finishSegment if need be
        // The lines the text before the tab fills go out now; the tab moves
        // to its stop on the line that is left.
        if (lineAscii_ && width >= kNarrowestWrap && column_ > width) wrapHead(width);
        const int32_t tabColumns = tabWidth(p, i, cols.startColumn + column_, limit, nullptr, !color_);
        const auto spaces = static_cast<size_t>(tabColumns);
        putFill(lineRoom(std::max(spaces, kShortFill)), kSpaces, spaces);
        lineLen_ += spaces;
        column_ += tabColumns;
      } else if (item.special == VW_SPECIAL_ESC3) {
        finishSegment(p, segment, i, hasTab, width);
        startLine();
        hasTab = false;
        segment = i + 1;
        continue;
      } else if (const SpecialStyle* s = specialStyle(item.special)) {
        setStyle(item.attrs);
        const size_t bytes = std::strlen(s->text);
        if (bytes != 0 && lineState_ == LineState::Plain) noteSpaces();  // its bytes and columns may differ
        if (bytes != 0) lineAscii_ = false;
        lineAppend(s->text, bytes);
        column_ += itemColumns(item);
      }
      if (setOff && lineLen_ > itemStart) noteSetOff(itemStart, lineLen_);
    }
    if (!p.items.empty())
      finishSegment(p, segment, p.items.size(), hasTab, width);
    else
      endLine();
    if (outLen_ >= kOutputBatch) flushOutput();
  }

  void begin(const DocumentInfo& doc) override {
    if (doc.noteDamage && doc.damage) note_ = damageLine(*doc.damage);
  }

  // A cut document's closing line, after an empty one, at the last
  // paragraph's margin.
  void end() override {
    if (!note_.empty()) {
      const std::string closing = "\n" + prefix_ + note_ + "\n";
      outAppend(closing.data(), closing.size());
    }
    flushOutput();
  }

 private:
  // Without colour a raised or lowered run is marked in its text.
  bool marksScript(const Item& item) const { return !color_ && (item.attrs & (kAbove | kBelow)) != 0; }

  // The run as markScript marks it: the ^(...) form goes as text; in the
  // Unicode form each character is a column, and the spaces are places to
  // wrap as in any run.
  void appendScript(const Item& item) {
    scratch_.attrs = 0;
    if (!markScript(item.text, (item.attrs & kAbove) != 0, scratch_.text)) {
      appendRun(scratch_);
      return;
    }
    script_.swap(scratch_.text);
    const std::string& t = script_;
    for (size_t i = 0; i < t.size();) {
      if (t[i] == ' ') {
        const size_t end = std::min(t.find_first_not_of(' ', i), t.size());
        scratch_.text.assign(end - i, ' ');
        appendRun(scratch_);
        i = end;
        continue;
      }
      const size_t end = std::min(t.find(' ', i), t.size());
      if (lineState_ == LineState::Plain) noteSpaces();
      lineAscii_ = false;
      lineAppend(t.data() + i, end - i);
      for (; i < end; i += utf8Length(static_cast<unsigned char>(t[i]))) ++column_;
    }
  }

  // The bar of set-off lines stands in the two columns left of the text, so
  // the text keeps its columns; a margin narrower than that moves the text.
  void setPrefixes(int32_t startColumn) {
    if (startColumn == prefixColumn_) return;  // most paragraphs share their margins
    prefixColumn_ = startColumn;
    const char* bar = paragraphModeStyle(VW_PARA_MODE_SPECIAL).textPrefix;
    const auto start = static_cast<size_t>(startColumn);
    prefix_.assign(start, ' ');
    setOffPrefix_.assign(start > kBarColumns ? start - kBarColumns : 0, ' ');
    setOffPrefix_ += bar;
  }
  static constexpr size_t kBarColumns = 2;

  // A line that fits its margins keeps the columns its tabs were given; a
  // longer one with tabs is laid out again, word by word.
  void finishSegment(const Paragraph& p, size_t begin, size_t end, bool hasTab, int32_t width) {
    if (hasTab && width >= kNarrowestWrap && (lineAscii_ || headWrapped_)) {
      // Its tabs have their columns on the lines they fall on; what is left
      // wraps as a line without tabs does. (A character beyond ASCII after a
      // wrap before a tab counts its bytes here: such a line wraps a little
      // early, never late.)
      finishPlainLine(width);
      return;
    }
    if (hasTab && width >= kNarrowestWrap && column_ > width) {
      layOutTabbed(p, begin, end);
      return;
    }
    finishLine(hasTab || width < kNarrowestWrap ? 0 : width);
  }

  void noteSetOff(size_t from, size_t to) {
    if (!setOff_.empty() && setOff_.back().second == from)
      setOff_.back().second = to;
    else
      setOff_.emplace_back(from, to);
  }

  // Writes the lines of a plain line that come before its last `width`
  // columns, wrapped as finishPlainLine wraps them, and keeps the rest as
  // the line being built.
  void wrapHead(int32_t width) {
    const size_t keep = finishPlainLine(width, true);
    std::memmove(line_.data(), line_.data() + keep, lineLen_ - keep);
    lineLen_ -= keep;
    column_ = static_cast<int32_t>(lineLen_);
    size_t kept = 0;
    for (const auto& [from, to] : setOff_)
      if (to > keep) setOff_[kept++] = {from > keep ? from - keep : 0, to - keep};
    setOff_.resize(kept);
    headWrapped_ = true;
  }

  // A line with tabs wider than its margins, one word at a time: a word that
  // would cross the right margin starts a new line at the left margin, and a
  // tab moves to the next stop on the line it falls on. Spaces and tabs
  // before a wrap are dropped with it. The pending word is held in word_
  // with the style codes it needs, so it can go on either line.
  void layOutTabbed(const Paragraph& p, size_t begin, size_t end) {
    const int32_t start = cols_.startColumn;
    const int32_t right = cols_.rightColumn;
    const int32_t limit = tabLimit(cols_);
    std::string& line = tabbedLine_;
    line.clear();
    word_.clear();
    int32_t column = start;  // where the placed text ends
    int32_t wordColumns = 0;
    int32_t blank = 0;  // spaces and tab widths after the placed text
    bool placed = false;
    bool lineSetOff = false;
    bool wordSetOff = false;
    AttributeSet lineStyle = 0;  // in force after the placed text
    AttributeSet style = 0;      // in force after the pending word
    const auto emit = [&](AttributeSet endStyle) {
      if (color_ && endStyle != 0 && !line.empty()) line += "\x1b[0m";
      writeText(line, lineSetOff);
      line.clear();
      lineSetOff = false;
    };
    const auto placeWord = [&] {
      if (word_.empty()) return;
      if (placed && column + blank + wordColumns > right) {
        emit(lineStyle);
        column = start;
        placed = false;
        blank = 0;
      }
      if (!placed) {
        // Whitespace alone before a word that does not fit after it: dropped.
        if (column + blank + wordColumns > right) blank = 0;
        if (color_ && lineStyle != 0) appendStyle(line, lineStyle);
      }
      line.append(static_cast<size_t>(blank), ' ');
      line += word_;
      column += blank + wordColumns;
      blank = 0;
      placed = true;
      lineSetOff = lineSetOff || wordSetOff;
      lineStyle = style;
      word_.clear();
      wordColumns = 0;
      wordSetOff = false;
    };
    const auto addChar = [&](const char* bytes, size_t n, int32_t columns, AttributeSet attrs, bool setOff) {
      if (color_ && attrs != style) {
        if (style != 0) word_ += "\x1b[0m";
        if (attrs != 0) appendStyle(word_, attrs);
        style = attrs;
      }
      word_.append(bytes, n);
      wordColumns += columns;
      wordSetOff = wordSetOff || setOff;
    };
    for (size_t i = begin; i < end; ++i) {
      const Item& item = p.items[i];
      if (item.kind == Item::Text) {
        const bool script = marksScript(item);
        const bool unicode = script && markScript(item.text, (item.attrs & kAbove) != 0, script_);
        const std::string& text = script ? script_ : item.text;
        for (size_t k = 0; k < text.size(); ++k) {
          const auto byte = static_cast<unsigned char>(text[k]);
          if (byte == ' ') {
            placeWord();
            ++blank;
            continue;
          }
          if (unicode) {
            const size_t n = utf8Length(byte);
            addChar(text.data() + k, n, 1, item.attrs, isSetOff(item));
            k += n - 1;
            continue;
          }
          char utf8[kLongestDocumentChar];
          const char* to = putDocumentChar(utf8, byte, true);
          addChar(utf8, static_cast<size_t>(to - utf8), 1, item.attrs, isSetOff(item));
        }
      } else if (item.special == VW_SPECIAL_TAB) {
        placeWord();
        blank += tabWidth(p, i, column + blank, limit, nullptr, !color_);
      } else if (const SpecialStyle* s = specialStyle(item.special)) {
        addChar(s->text, std::strlen(s->text), itemColumns(item), item.attrs, isSetOff(item));
      }
    }
    placeWord();
    emit(lineStyle);
  }

  // One finished line of output: its margin or bar, then `text`.
  void writeText(const std::string& text, bool setOff) {
    if (!text.empty()) {
      const std::string& prefix = setOff ? setOffPrefix_ : prefix_;
      outAppend(prefix.data(), prefix.size());
      outAppend(text.data(), text.size());
    }
    endLine();
  }

  // A space in the line being built: where a wrap may go.
  struct Space {
    size_t byte;         // its offset in line_
    int32_t column;      // columns before it
    AttributeSet attrs;  // the style in force at it
  };

  // The line grows in storage kept from line to line; this makes room for
  // `extra` more bytes and answers where they go.
  char* lineRoom(size_t extra) {
    if (lineLen_ + extra > line_.size()) line_.resize(std::max(line_.size() * 2, lineLen_ + extra));
    return line_.data() + lineLen_;
  }

  void lineAppend(const char* bytes, size_t count) {
    if (count == 0) return;  // an empty run may have no storage at all
    std::memcpy(lineRoom(count), bytes, count);
    lineLen_ += count;
  }

  // Room for `extra` more spaces; answers where they go.
  Space* spaceRoom(size_t extra) {
    if (spaceCount_ + extra > spaces_.size())
      spaces_.resize(std::max(spaces_.size() * 2, spaceCount_ + extra));
    return spaces_.data() + spaceCount_;
  }

  // Printable ASCII goes over as it is; spaces are noted as places to wrap,
  // other bytes take their UTF-8 form. Each byte is one column. Eight bytes
  // at a time while they are all printable ASCII, as most text is; the loop
  // keeps to locals so that its stores need not reload the renderer's state.
  void appendRun(const Item& item) {
    const auto* src = reinterpret_cast<const unsigned char*>(item.text.data());
    size_t n = item.text.size();
    if (lineState_ == LineState::Unwrapped) {
      appendUnwrapped(src, n);
      return;
    }
    if (lineState_ == LineState::Plain) {
      const size_t plain = appendPlain(src, n);
      if (plain == n) return;
      noteSpaces();
      src += plain;
      n -= plain;
    }
    const AttributeSet attrs = item.attrs;
    const int32_t column = column_;
    // Words are stored whole, so the line keeps a word of slack.
    char* const base = lineRoom(n * kLongestDocumentChar + 8) - lineLen_;
    char* out = base + lineLen_;
    Space* const firstSpace = spaceRoom(n);
    Space* space = firstSpace;
    if constexpr (std::endian::native == std::endian::little) {
      for (size_t i = 0; i < n; i += 8) {
        // The last word of the run is filled out with printable bytes.
        const size_t count = n - i < 8 ? n - i : 8;
        uint64_t word = kOnes * 'x';
        if (count == 8) {
          std::memcpy(&word, src + i, 8);
        } else {
          for (size_t k = 0; k < count; ++k)
            word = (word & ~(uint64_t{0xff} << (8 * k))) | (uint64_t{src[i + k]} << (8 * k));
        }
        if (nonAsciiBytes(word) != 0) {
          for (size_t k = i; k < i + count; ++k)
            appendByte(base, out, space, src[k], column + static_cast<int32_t>(k), attrs);
          continue;
        }
        std::memcpy(out, &word, 8);
        const auto at = static_cast<size_t>(out - base);
        for (uint64_t found = zeroBytes(word ^ (kOnes * ' ')); found != 0; found &= found - 1) {
          const auto k = static_cast<size_t>(std::countr_zero(found) / 8);
          *space++ = Space{at + k, column + static_cast<int32_t>(i + k), attrs};
        }
        out += count;
      }
    } else {
      for (size_t i = 0; i < n; ++i)
        appendByte(base, out, space, src[i], column + static_cast<int32_t>(i), attrs);
    }
    lineLen_ = static_cast<size_t>(out - base);
    spaceCount_ += static_cast<size_t>(space - firstSpace);
    column_ += static_cast<int32_t>(n);
  }

  // While a line is plain, every byte of it is one column and every space
  // a place to wrap, so its spaces need no notes: the wrap finds them in the
  // bytes. Copies the leading printable ASCII and spaces of a run; answers
  // how many bytes that was.
  size_t appendPlain(const unsigned char* src, size_t n) {
    char* out = lineRoom(n);
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
      for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, src + i, 8);
        if (nonAsciiBytes(word) != 0) break;
        std::memcpy(out + i, &word, 8);
      }
    }
    // The tail, shorter than a word, as one or two loads that overlap what
    // was checked already: most runs are short, and a byte at a time would
    // cost as much as the rest of the run.
    if constexpr (std::endian::native == std::endian::little) {
      if (n - i < 8 && n >= 8) {
        uint64_t word;
        std::memcpy(&word, src + n - 8, 8);
        if (nonAsciiBytes(word) == 0) {
          std::memcpy(out + n - 8, &word, 8);
          i = n;
        }
      } else if (n - i < 8 && n - i >= 4) {
        uint32_t head;
        uint32_t tail;
        std::memcpy(&head, src + i, 4);
        std::memcpy(&tail, src + n - 4, 4);
        if (nonAsciiBytes(uint64_t{head} | uint64_t{tail} << 32) == 0) {
          std::memcpy(out + i, &head, 4);
          std::memcpy(out + n - 4, &tail, 4);
          i = n;
        }
      }
    }
    for (; i < n && src[i] >= 0x20 && src[i] < 0x7f; ++i) out[i] = static_cast<char>(src[i]);
    lineLen_ += i;
    column_ += static_cast<int32_t>(i);
    return i;
  }

  // A line that never wraps needs no spaces noted: its bytes only take
  // their UTF-8 form.
  void appendUnwrapped(const unsigned char* src, size_t n) {
    for (;;) {
      const size_t plain = appendPlain(src, n);
      if (plain == n) return;
      char* out = lineRoom(kLongestDocumentChar);
      lineLen_ += static_cast<size_t>(putDocumentChar(out, src[plain], true) - out);
      lineAscii_ = false;
      ++column_;
      src += plain + 1;
      n -= plain + 1;
    }
  }

  // Ends the plain state of the line: notes the spaces it holds so far.
  void noteSpaces() {
    lineAscii_ = false;
    lineState_ = LineState::Noted;
    Space* const first = spaceRoom(lineLen_);
    Space* space = first;
    for (size_t b = 0; b < lineLen_; ++b)
      if (line_[b] == ' ') *space++ = Space{b, static_cast<int32_t>(b), 0};
    spaceCount_ += static_cast<size_t>(space - first);
  }

  // One byte of a run at `out` (a space also noted at `space`), in a line
  // that starts at `base`.
  static void appendByte(const char* base, char*& out, Space*& space, unsigned char byte, int32_t column,
                         AttributeSet attrs) {
    if (byte == ' ') {
      *space++ = Space{static_cast<size_t>(out - base), column, attrs};
      *out++ = ' ';
    } else if (byte > 0x20 && byte < 0x7f) {
      *out++ = static_cast<char>(byte);
    } else {
      out = putDocumentChar(out, byte, true);
    }
  }

  void startLine() {
    // A styled line's bytes are not its columns.
    lineState_ = color_ ? LineState::Noted : LineState::Plain;
    lineLen_ = 0;
    spaceCount_ = 0;
    column_ = 0;
    open_ = 0;
    setOff_.clear();
    lineAscii_ = !color_;
    headWrapped_ = false;
  }

  void setStyle(AttributeSet attrs) {
    if (!color_ || attrs == open_) return;
    if (open_ != 0) lineAppend("\x1b[0m", 4);
    if (attrs != 0) {
      style_.clear();
      appendStyle(style_, attrs);
      lineAppend(style_.data(), style_.size());
    }
    open_ = attrs;
  }

  void endLine() {
    const size_t breaks = 1 + static_cast<size_t>(extraLines_);
    putFill(outRoom(std::max(breaks, kShortFill)), kLineEnds, breaks);
    outLen_ += breaks;
  }

  // Writes the built line, wrapped at spaces to `width` columns (0: no
  // wrapping). A word longer than the line runs past the margin.
  void finishLine(int32_t width) {
    if (lineState_ == LineState::Plain) {
      finishPlainLine(width);
      return;
    }
    setStyle(0);
    size_t from = 0;         // byte where the output line starts
    int32_t fromColumn = 0;  // its column
    AttributeSet style = 0;  // the style in force there
    size_t s = 0;
    while (width > 0 && column_ - fromColumn > width) {
      // The last space before which the text fits; else the first one.
      size_t pick = spaceCount_;
      for (; s < spaceCount_ && spaces_[s].column - fromColumn <= width; ++s)
        if (spaces_[s].byte >= from) pick = s;
      if (pick == spaceCount_) {
        while (s < spaceCount_ && spaces_[s].byte < from) ++s;
        if (s == spaceCount_) break;
        pick = s;
      }
      // Spaces at the wrap are dropped on both sides.
      size_t first = pick;
      while (first > 0 && spaces_[first - 1].byte + 1 == spaces_[first].byte &&
             spaces_[first - 1].byte >= from)
        --first;
      size_t last = pick;
      while (last + 1 < spaceCount_ && spaces_[last + 1].byte == spaces_[last].byte + 1) ++last;
      // Only spaces before the wrap: no line of its own, which would read
      // as a paragraph's end.
      if (spaces_[first].byte > from) writeLine(style, from, spaces_[first].byte, spaces_[first].attrs);
      from = spaces_[last].byte + 1;
      fromColumn = spaces_[last].column + 1;
      style = spaces_[last].attrs;
      s = last + 1;
      if (from >= lineLen_ || fromColumn >= column_) return;  // only style codes left
    }
    writeLine(style, from, lineLen_, 0);
  }

  // The same wrap for a plain line, its spaces found in its bytes: the last
  // space at most `width` columns on, else the first beyond; spaces next to
  // it are dropped too.
  // With `headOnly` it stops before the last line and answers where that
  // line starts.
  size_t finishPlainLine(int32_t width, bool headOnly = false) {
    const char* line = line_.data();
    const size_t len = lineLen_;
    size_t from = 0;
    while (width > 0 && len - from > static_cast<size_t>(width)) {
      const size_t limit = from + static_cast<size_t>(width);  // within the line
      size_t pick = limit + 1;
      while (pick > from && line[pick - 1] != ' ') --pick;
      if (pick > from) {
        --pick;
      } else {
        pick = limit + 1;
        while (pick < len && line[pick] != ' ') ++pick;
        if (pick == len) break;
      }
      size_t first = pick;
      while (first > from && line[first - 1] == ' ') --first;
      size_t last = pick;
      while (last + 1 < len && line[last + 1] == ' ') ++last;
      if (first > from) writeLine(0, from, first, 0);  // as above
      from = last + 1;
      if (from >= len) return len;
    }
    if (headOnly) return from;
    // Nothing but the spaces of a tab after a wrap: no line of its own.
    const bool blank = std::all_of(line + from, line + len, [](char c) { return c == ' '; });
    if (!blank || (from == 0 && !headWrapped_)) writeLine(0, from, len, 0);
    return len;
  }

  void writeLine(AttributeSet style, size_t from, size_t to, AttributeSet styleAtEnd) {
    if (from == to) {  // an empty line carries no margin
      endLine();
      return;
    }
    bool setOff = false;
    for (const auto& range : setOff_) setOff = setOff || (range.first < to && range.second > from);
    const std::string& prefix = setOff ? setOffPrefix_ : prefix_;
    if (color_ && (style != 0 || styleAtEnd != 0)) {
      outAppend(prefix.data(), prefix.size());
      if (style != 0) {
        style_.clear();
        appendStyle(style_, style);
        outAppend(style_.data(), style_.size());
      }
      outAppend(line_.data() + from, to - from);
      if (styleAtEnd != 0) outAppend("\x1b[0m", 4);
      endLine();
      return;
    }
    // Most lines: the margin, the text and the line's end in one room.
    const size_t n = to - from;
    const size_t breaks = 1 + static_cast<size_t>(extraLines_);
    char* out = outRoom(prefix.size() + n + std::max(breaks, kShortFill));
    std::memcpy(out, prefix.data(), prefix.size());
    out += prefix.size();
    std::memcpy(out, line_.data() + from, n);
    putFill(out + n, kLineEnds, breaks);
    outLen_ += prefix.size() + n + breaks;
  }

  // The output grows in storage kept from batch to batch, as the line does.
  char* outRoom(size_t extra) {
    if (outLen_ + extra > outText_.size()) outText_.resize(std::max(outText_.size() * 2, outLen_ + extra));
    return outText_.data() + outLen_;
  }

  void outAppend(const char* bytes, size_t count) {
    if (count == 0) return;
    std::memcpy(outRoom(count), bytes, count);
    outLen_ += count;
  }

  static void appendStyle(std::string& out, AttributeSet attrs) {
    out += "\x1b[";
    bool first = true;
    for (const AttributeStyle& a : attributeStyles()) {
      if ((attrs & (AttributeSet{1} << a.code)) == 0) continue;
      if (!first) out += ';';
      out += a.ansi;
      first = false;
    }
    out += 'm';
  }

  void flushOutput() {
    out_.write(outText_.data(), static_cast<std::streamsize>(outLen_));
    outLen_ = 0;
  }

  std::ostream& out_;
  bool color_;
  ParagraphColumns cols_;
  std::string prefix_;
  std::string setOffPrefix_;
  int32_t prefixColumn_ = -1;  // the start column the prefixes are for
  int extraLines_ = 0;
  // The bytes of line_ that are set off, as ranges in order.
  std::vector<std::pair<size_t, size_t>> setOff_;
  // Every byte of line_ is one column (no colour, no character beyond
  // printable ASCII), and where its last tab ends.
  bool lineAscii_ = true;
  bool headWrapped_ = false;  // lines of it went out before a tab
  std::string tabbedLine_;
  std::string word_;
  Item scratch_{Item::Text, {}, 0, 0, VW_PARA_MODE_NORMAL};  // a marked run's text, or its spaces
  std::string script_;
  std::vector<char> line_;  // its first lineLen_ bytes are the line
  size_t lineLen_ = 0;
  std::string style_;
  std::vector<Space> spaces_;  // its first spaceCount_ entries are the line's
  size_t spaceCount_ = 0;
  // Plain: every byte of the line is one column and every space in it a
  // place to wrap, so spaces_ is not kept. Noted: spaces_ lists the places
  // to wrap. Unwrapped: the line will not wrap (it has a tab), spaces_ is
  // not kept.
  enum class LineState { Plain, Noted, Unwrapped };
  LineState lineState_ = LineState::Plain;
  int32_t column_ = 0;
  AttributeSet open_ = 0;
  std::vector<char> outText_;  // its first outLen_ bytes are still to go to out_
  size_t outLen_ = 0;
  std::string note_;  // the closing line of a cut document, or ""
};

}  // namespace

std::unique_ptr<Renderer> makeTextRenderer(std::ostream& out, bool color) {
  return std::make_unique<TextRenderer>(out, color);
}

}  // namespace wmhost
