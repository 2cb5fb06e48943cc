#include "host/model/document_model.h"

namespace wmhost {

inline void DocumentBuilder::beforeItem() {
  // A paragraph keeps the layout of its last item: a soft paragraph end
  // clears the indent before its break, a paragraph end after it.
  if (layoutChanged_ || count_ == 0) takeLayout();
}

// The paragraph's tab stops stay from one paragraph to the next, so they are
// copied only when a tab list changed them.
static_assert(sizeof(Layout) == 4 * sizeof(int32_t) + sizeof(std::vector<TabStop>),
              "takeLayout copies every field of the layout");
void DocumentBuilder::takeLayout() {
  Layout& to = current_.layout;
  to.leftMargin = layout_.leftMargin;
  to.rightMargin = layout_.rightMargin;
  to.indent = layout_.indent;
  to.lineSpacing = layout_.lineSpacing;
  if (tabsChanged_) to.tabs = layout_.tabs;
  tabsChanged_ = false;
  layoutChanged_ = false;
}

namespace {

// Strings larger than this are given back rather than kept, only the first
// this many items of a paragraph keep storage beyond a string's own, and no
// more than this many spare items are kept: a paragraph of huge or countless
// runs cannot leave the builder holding its memory.
constexpr size_t kLargestSpare = size_t{1} << 14;
constexpr size_t kMostSpares = 256;

}  // namespace

// The paragraph's next item, its fields to be set: one left over from the
// paragraph before, or a spare one, or a new one.
inline Item& DocumentBuilder::nextItem() {
  if (count_ == current_.items.size()) [[unlikely]]
    addItem();
  return current_.items[count_++];
}

void DocumentBuilder::addItem() {
  if (spareItems_.empty()) {
    current_.items.push_back(Item{Item::Special, {}, 0, 0, VW_PARA_MODE_NORMAL});
    return;
  }
  current_.items.push_back(std::move(spareItems_.back()));
  spareItems_.pop_back();
}

inline void DocumentBuilder::chargeItem() {
  if (pieceSize_ + kItemCost >= kLongestPiece) [[unlikely]]
    finish(kBreakContinues);
  pieceSize_ += kItemCost;
}

void DocumentBuilder::onChar(int32_t ch) {
  if (ch < 0 || ch > 255) return;
  // A document without paragraph ends cannot make the host hold all of it.
  if (++pieceSize_ >= kLongestPiece) finish(kBreakContinues);
  const auto byte = static_cast<unsigned char>(ch);
  appendText(&byte, 1);
}

void DocumentBuilder::onChars(const unsigned char* bytes, size_t count) {
  // Most runs fit in the piece being built.
  if (pieceSize_ + count < kLongestPiece) [[likely]] {
    pieceSize_ += count;
    appendText(bytes, count);
    return;
  }
  while (count > 0) {
    // The character that brings a piece to its longest ends it first, as
    // onChar does.
    const size_t room = pieceSize_ + 1 >= kLongestPiece ? 0 : kLongestPiece - 1 - pieceSize_;
    if (room == 0) {
      onChar(*bytes);
      ++bytes;
      --count;
      continue;
    }
    const size_t take = count < room ? count : room;
    appendText(bytes, take);
    pieceSize_ += take;
    bytes += take;
    count -= take;
  }
}

void DocumentBuilder::appendText(const unsigned char* bytes, size_t count) {
  // Most text extends the run before it; anything else takes the slower
  // path that may open a run or take the layout.
  if (!layoutChanged_ && count_ != 0) {
    Item& last = current_.items[count_ - 1];
    if (last.kind == Item::Text && last.attrs == attrs_ && last.mode == mode_) {
      last.text.append(reinterpret_cast<const char*>(bytes), count);
      return;
    }
  }
  startRun(bytes, count);
}

void DocumentBuilder::startRun(const unsigned char* bytes, size_t count) {
  const auto* text = reinterpret_cast<const char*>(bytes);
  if (count_ != 0) {
    Item& last = current_.items[count_ - 1];
    if (last.kind == Item::Text && last.attrs == attrs_ && last.mode == mode_) {  // only the layout changed
      beforeItem();
      last.text.append(text, count);
      return;
    }
  }
  chargeItem();
  beforeItem();
  Item& run = nextItem();
  run.kind = Item::Text;
  run.text.clear();  // then append: assign would allow for text inside the string
  run.text.append(text, count);
  run.attrs = attrs_;
  run.special = 0;
  run.mode = mode_;
}

void DocumentBuilder::onSpecial(int32_t code, int32_t /*count*/) {
  chargeItem();
  beforeItem();
  Item& item = nextItem();
  item.kind = Item::Special;
  item.text.clear();
  item.attrs = attrs_;
  item.special = code;
  item.mode = mode_;
}

void DocumentBuilder::onAttr(int32_t attr, int32_t on) {
  if (attr < 0 || attr > 31) return;
  const AttributeSet bit = AttributeSet{1} << attr;
  attrs_ = on != 0 ? (attrs_ | bit) : (attrs_ & ~bit);
}

void DocumentBuilder::onParaMode(int32_t mode) {
  mode_ = mode;
  layoutChanged_ = true;  // the next item opens a run in the new mode
}

void DocumentBuilder::onIndents(int32_t indent, int32_t, int32_t) {
  layout_.indent = indent;
  layoutChanged_ = true;
}

void DocumentBuilder::onTabsBegin() {
  pendingTabs_.clear();
  inTabList_ = true;
}

void DocumentBuilder::onTabStop(const TabStopRec& stop) {
  pendingTabs_.push_back(TabStop{stop.position, stop.type, stop.alignChar, stop.leader});
}

void DocumentBuilder::onTabsEnd() {
  if (!inTabList_) return;
  inTabList_ = false;
  layout_.tabs.swap(pendingTabs_);
  layoutChanged_ = true;
  tabsChanged_ = true;
}

void DocumentBuilder::onMargins(int32_t left, int32_t right) {
  layout_.leftMargin = left;
  layout_.rightMargin = right;
  layoutChanged_ = true;
}

void DocumentBuilder::onSpacing(int32_t, int32_t height, int32_t, int32_t) {
  layout_.lineSpacing = height;
  layoutChanged_ = true;
}

void DocumentBuilder::onBreak(int32_t type, int32_t) {
  if (type == VW_BREAK_END) {
    // The end of the data closes a paragraph only if text is pending; the
    // filter may ask more than once.
    if (count_ != 0) finish(VW_BREAK_END);
    return;
  }
  finish(VW_BREAK_PARAGRAPH);
  // A paragraph end closes the mode without a call to say so: the filter
  // starts the next paragraph in the normal mode.
  mode_ = VW_PARA_MODE_NORMAL;
}

void DocumentBuilder::finish(int32_t breakType) {
  if (count_ == 0) takeLayout();
  std::vector<Item>& items = current_.items;
  while (items.size() > count_) {
    if (spareItems_.size() < kMostSpares) spareItems_.push_back(std::move(items.back()));
    items.pop_back();
  }
  current_.breakType = breakType;
  pieceSize_ = 0;
  out_.paragraph(current_);
  const size_t inPlace = std::string().capacity();
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].text.capacity() > (i < kMostSpares ? kLargestSpare : inPlace))
      std::string().swap(items[i].text);
  count_ = 0;
  current_.breakType = 0;
  ++current_.index;
  layoutChanged_ = true;
}

}  // namespace wmhost
