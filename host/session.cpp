/*
 * Reads one document through the filter's entry points and passes what the filter reports to an
 * output sink. Session::create opens the source, claims a slot and registers the routines below;
 * open() must then succeed before chunks are read. During a read the filter calls those routines
 * with two user words, which lead back through the slot table to the session: characters go to
 * takeChar, other calls to its sink. The answer to a break decides whether the read stops, and the
 * break type recorded there tells readChunk why it did.
 */
#include "host/session.h"

#include <atomic>

namespace wmhost {
namespace {

// The host's table from user words to sessions: user1 is a slot, user2 the
// tag of the session that holds it, so a stale or forged pair finds nothing.
// Lookups take no lock: sessions on other threads never share a slot.
constexpr uint32_t kSlots = 4096;
std::array<std::atomic<Session*>, kSlots> gSlots{};
std::atomic<uint32_t> gNextTag{1};

// Swaps null for the session in the first free slot it meets, so two threads creating sessions at
// once can't both get the same one. With all 4096 taken it answers false and leaves `slot` as it
// was.
bool claimSlot(Session* s, uint32_t& slot) {
  for (uint32_t i = 0; i < kSlots; ++i) {
    Session* expected = nullptr;
    if (gSlots[i].compare_exchange_strong(expected, s)) {
      slot = i;
      return true;
    }
  }
  return false;
}

OutputSink* sinkOf(uint32_t u1, uint32_t u2) {
  Session* s = Session::fromUserWords(u1, u2);
  return s != nullptr ? s->sink() : nullptr;
}

int32_t soChar(int32_t ch, uint32_t u1, uint32_t u2) {
  if (Session* s = Session::fromUserWords(u1, u2)) s->takeChar(ch);
  return 0;
}
int32_t soSpecial(int32_t code, int32_t count, uint32_t u1, uint32_t u2) {
  if (OutputSink* k = sinkOf(u1, u2)) k->onSpecial(code, count);
  return 0;
}
int32_t soAttr(int32_t attr, int32_t on, uint32_t u1, uint32_t u2) {
  if (OutputSink* k = sinkOf(u1, u2)) k->onAttr(attr, on);
  return 0;
}
int32_t soParaMode(int32_t mode, uint32_t u1, uint32_t u2) {
  if (OutputSink* k = sinkOf(u1, u2)) k->onParaMode(mode);
  return 0;
}
int32_t soIndents(int32_t indent, int32_t a, int32_t b, uint32_t u1, uint32_t u2) {
  if (OutputSink* k = sinkOf(u1, u2)) k->onIndents(indent, a, b);
  return 0;
}
int32_t soTabsBegin(uint32_t u1, uint32_t u2) {
  if (OutputSink* k = sinkOf(u1, u2)) k->onTabsBegin();
  return 0;
}
int32_t soTabsEnd(uint32_t u1, uint32_t u2) {
  if (OutputSink* k = sinkOf(u1, u2)) k->onTabsEnd();
  return 0;
}
int32_t soTabStop(const TabStopRec* stop, uint32_t u1, uint32_t u2) {
  if (OutputSink* k = sinkOf(u1, u2); k != nullptr && stop != nullptr) k->onTabStop(*stop);
  return 0;
}
int32_t soMargins(int32_t left, int32_t right, uint32_t u1, uint32_t u2) {
  if (OutputSink* k = sinkOf(u1, u2)) k->onMargins(left, right);
  return 0;
}
int32_t soBreak(int32_t type, int32_t unused, uint32_t u1, uint32_t u2) {
  Session* s = Session::fromUserWords(u1, u2);
  if (s == nullptr) return 1;  // nobody to read for: stop
  if (OutputSink* k = s->sink()) k->onBreak(type, unused);
  return s->answerBreak(type);
}
int32_t soSection(int32_t unused, uint32_t u1, uint32_t u2) {
  if (OutputSink* k = sinkOf(u1, u2)) k->onSection(unused);
  return 0;
}
int32_t soSpacing(int32_t kind, int32_t height, int32_t a, int32_t b, uint32_t u1, uint32_t u2) {
  if (OutputSink* k = sinkOf(u1, u2)) k->onSpacing(kind, height, a, b);
  return 0;
}

struct Registration {
  int16_t id;
  VwSoRtn rtn;
};

// The casts hide each routine's own parameter list, so the compiler can't tell when an id is
// paired with a routine of another shape.
const Registration kRoutines[] = {
    {VW_SO_CHAR, reinterpret_cast<VwSoRtn>(soChar)},
    {VW_SO_SPECIAL, reinterpret_cast<VwSoRtn>(soSpecial)},
    {VW_SO_ATTR, reinterpret_cast<VwSoRtn>(soAttr)},
    {VW_SO_PARA_MODE, reinterpret_cast<VwSoRtn>(soParaMode)},
    {VW_SO_INDENTS, reinterpret_cast<VwSoRtn>(soIndents)},
    {VW_SO_TABS_BEGIN, reinterpret_cast<VwSoRtn>(soTabsBegin)},
    {VW_SO_TABS_END, reinterpret_cast<VwSoRtn>(soTabsEnd)},
    {VW_SO_TAB_STOP, reinterpret_cast<VwSoRtn>(soTabStop)},
    {VW_SO_MARGINS, reinterpret_cast<VwSoRtn>(soMargins)},
    {VW_SO_BREAK, reinterpret_cast<VwSoRtn>(soBreak)},
    {VW_SO_SECTION, reinterpret_cast<VwSoRtn>(soSection)},
    {VW_SO_SPACING, reinterpret_cast<VwSoRtn>(soSpacing)},
};

}  // namespace

// The range check comes first because user1 is used as an index. The acquire load pairs with the
// exchange in claimSlot, so the tag written before claiming is visible here.
Session* Session::fromUserWords(uint32_t user1, uint32_t user2) {
  if (user1 >= kSlots) return nullptr;
  Session* s = gSlots[user1].load(std::memory_order_acquire);
  return s != nullptr && s->tag_ == user2 ? s : nullptr;
}

// An early return destroys the half-built session, and the destructor undoes only the steps
// already taken, judging by which members are set.
std::unique_ptr<Session> Session::create(const FilterLibrary& lib, const DocumentSource& source,
                                         std::string& error) {
  std::unique_ptr<Session> s(new Session(lib));
  s->file_ = source.open(error);
  if (s->file_ == nullptr) return nullptr;
  // The high bit keeps the tag nonzero even when the counter wraps to 0; the first tag is
  // 0x80000001. The destructor takes a zero tag to mean that no slot was tried for. The tag must
  // be set before claimSlot makes the session visible to lookups.
  s->tag_ = gNextTag.fetch_add(1) | 0x80000000u;
  if (!claimSlot(s.get(), s->slot_)) {
    error = "too many documents open at once";
    return nullptr;
  }
  s->proc_ = s->rtns().AllocProc();
  if (s->proc_ == nullptr) {
    error = "out of memory";
    return nullptr;
  }
  // VwLocalUp resets every routine slot, so it comes before the registrations.
  s->rtns().LocalUp(s->file_->block(), &s->cf_, s->proc_);
  if (s->cf_ == nullptr) {
    error = "out of memory";
    return nullptr;
  }
  for (const Registration& r : kRoutines) s->rtns().SetSoRtn(r.id, r.rtn, s->proc_);
  s->rtns().SetUser(s->slot_, s->tag_, s->proc_);
  return s;
}

// The stream is closed and the filter's state taken down before proc_ is freed, since both calls
// need it.
Session::~Session() {
  if (cf_ != nullptr) {
    rtns().StreamClose(cf_, proc_);
    VwBlockFile* back = nullptr;
    rtns().LocalDown(cf_, &back, proc_);
  }
  if (proc_ != nullptr) rtns().FreeProc(proc_);
  // The filter gives the file back open; the host closes what it owns.
  file_.reset();
  if (tag_ != 0) {
    Session* self = this;
    // Clears the slot only if it holds this session: when claimSlot found none free, the entry at
    // slot_ belongs to another session and must stay.
    gSlots[slot_].compare_exchange_strong(self, nullptr);
  }
}

bool Session::open() {
  ended_ = false;
  if (rtns().StreamOpen(cf_, 0, 0, &info_, proc_) != 0) {
    flushChars();
    return false;
  }
  rtns().StreamSection(cf_, proc_);
  flushChars();
  return true;
}

// Flushing first keeps the characters in order and makes room for this one. The unsigned
// comparison treats negative codes like those above 255: -1 becomes 4294967295 and goes to onChar
// by itself, or is dropped when there is no sink.
void Session::takeCharSlowly(int32_t ch) {
  flushChars();
  if (static_cast<uint32_t>(ch) <= 255) {
    pendingChars_[pendingCount_++] = static_cast<unsigned char>(ch);
  } else if (sink_ != nullptr) {
    sink_->onChar(ch);
  }
}

int32_t Session::answerBreak(int32_t type) {
  lastBreak_ = type;
  // The end of the data always stops: any other answer would only make the
  // filter ask again.
  if (type == VW_BREAK_END) return 1;
  return stopAtParagraphs_ ? 1 : 0;
}

ChunkEnd Session::readChunk() {
  if (ended_) return ChunkEnd::End;
  // Cleared so that a paragraph break left from the previous read isn't taken for this one's when
  // StreamRead returns without reporting a break.
  lastBreak_ = 0;
  rtns().StreamRead(cf_, proc_);
  flushChars();
  // Any outcome but a paragraph break counts as the end. Later calls then answer End without
  // entering the filter, until open() or restore() clears the flag.
  ended_ = lastBreak_ != VW_BREAK_PARAGRAPH;
  return ended_ ? ChunkEnd::End : ChunkEnd::Paragraph;
}

RestartPoint Session::takePoint() {
  flushChars();
  RestartPoint point{};
  // StreamTell comes before GetData so that the copied block holds the current position for
  // restore() to seek to; state() copies the block without this step.
  rtns().StreamTell(cf_, proc_);
  rtns().GetData(point.data(), proc_);
  return point;
}

RestartPoint Session::state() {
  flushChars();
  RestartPoint block{};
  rtns().GetData(block.data(), proc_);
  return block;
}

bool Session::restore(const RestartPoint& point) {
  flushChars();
  // StreamSeek is given no position of its own, so the saved block must be in place first. If the
  // seek fails, the block has already been replaced, while ended_ keeps its value.
  rtns().SetData(point.data(), proc_);
  if (rtns().StreamSeek(cf_, proc_) != 0) return false;
  ended_ = false;
  return true;
}

}  // namespace wmhost
