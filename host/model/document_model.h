// The document as a host keeps it: paragraphs made of runs of text with their
// attributes and of special characters, each with the layout in force
// (margins, indent, line spacing, tab stops, paragraph mode). The builder is
// an output sink that hands each paragraph on as soon as its break arrives,
// so a renderer never needs more than one paragraph in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/calls/output_sink.h"

namespace wmhost {

struct TabStop {
  uint32_t position;   // twips
  uint16_t type;       // VW_TAB_PLAIN or VW_TAB_ALIGNED
  uint16_t alignChar;  // 0 for a plain stop
  uint16_t leader;
};

struct Layout {
  int32_t leftMargin = 0;      // twips
  int32_t rightMargin = 9216;  // twips from the left edge
  int32_t indent = 0;          // twips
  int32_t lineSpacing = 240;   // twips
  std::vector<TabStop> tabs;
};

// Attribute codes as a set: bit `code` is set while the attribute is on.
using AttributeSet = uint32_t;

// The paragraph mode belongs to each item, not to the paragraph: the filter
// may switch it anywhere, and switches it back at a line break, so one
// paragraph can hold set-off lines and normal ones.
struct Item {
  enum Kind { Text, Special } kind;
  std::string text;                    // Text: the document's bytes, 0 to 255
  AttributeSet attrs = 0;              // Text: the attributes in force
  int32_t special = 0;                 // Special: the SoSpecial code
  int32_t mode = VW_PARA_MODE_NORMAL;  // the paragraph mode in force
};

inline bool isSetOff(const Item& item) { return item.mode == VW_PARA_MODE_SPECIAL; }

// Paragraph::breakType of a piece of a very long paragraph that the next
// piece continues.
constexpr int32_t kBreakContinues = 0;

struct Paragraph {
  uint64_t index = 0;     // 0 for the document's first
  int32_t breakType = 0;  // VW_BREAK_PARAGRAPH, or VW_BREAK_END for text the end of the data closed
  Layout layout;          // as it stood at the paragraph's last item
  std::vector<Item> items;
};

// The mode of the paragraph's lines taken together: set off if any of them is.
inline int32_t overallMode(const Paragraph& p) {
  for (const Item& item : p.items)
    if (isSetOff(item)) return VW_PARA_MODE_SPECIAL;
  return VW_PARA_MODE_NORMAL;
}

class ParagraphSink {
 public:
  virtual ~ParagraphSink() = default;
  virtual void paragraph(const Paragraph& p) = 0;
};

class DocumentBuilder : public OutputSink {
 public:
  explicit DocumentBuilder(ParagraphSink& out, uint64_t firstIndex = 0) : out_(out) {
    current_.index = firstIndex;
  }

  void onChar(int32_t ch) override;
  void onChars(const unsigned char* bytes, size_t count) override;
  void onSpecial(int32_t code, int32_t count) override;
  void onAttr(int32_t attr, int32_t on) override;
  void onParaMode(int32_t mode) override;
  void onIndents(int32_t indent, int32_t unused1, int32_t unused2) override;
  void onTabsBegin() override;
  void onTabStop(const TabStopRec& stop) override;
  void onTabsEnd() override;
  void onMargins(int32_t left, int32_t right) override;
  void onBreak(int32_t type, int32_t unused) override;
  void onSpacing(int32_t kind, int32_t height, int32_t unused1, int32_t unused2) override;

  uint64_t paragraphsDone() const { return current_.index; }
  // A paragraph longer than this goes on in pieces. The measure is what a
  // piece holds: a byte per character, and the size of an item for every
  // run, tab, required space, line break or other special, so a paragraph of
  // specials is cut as soon as one of text.
  static constexpr size_t kLongestPiece = size_t{1} << 20;
  static constexpr size_t kItemCost = sizeof(Item);

 private:
  void beforeItem();
  void takeLayout();
  void appendText(const unsigned char* bytes, size_t count);
  void startRun(const unsigned char* bytes, size_t count);
  void chargeItem();
  Item& nextItem();
  void addItem();
  void finish(int32_t breakType);

  ParagraphSink& out_;
  // Its first count_ items are the paragraph's; the rest are left from the
  // paragraph before, to be written over in place, so that an item costs
  // no string of its own.
  Paragraph current_;
  size_t count_ = 0;
  Layout layout_;
  std::vector<TabStop> pendingTabs_;
  bool inTabList_ = false;
  bool layoutChanged_ = true;
  bool tabsChanged_ = false;  // layout_.tabs differ from current_.layout.tabs
  AttributeSet attrs_ = 0;
  int32_t mode_ = VW_PARA_MODE_NORMAL;
  size_t pieceSize_ = 0;  // of the piece being built, as kLongestPiece measures
  // Items a paragraph shorter than the one before left over, kept with
  // their strings' storage for a longer one.
  std::vector<Item> spareItems_;
};

}  // namespace wmhost
