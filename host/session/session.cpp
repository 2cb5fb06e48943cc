#include "host/session/session.h"

#include <new>

#include "host/calls/output_adapter.h"

namespace wmhost {

// Every slot's room is its own session's, and empty (no words match it) but
// while that session lives; so is the slot of a session that could claim none.
Session::Session(const FilterLibrary& lib) : lib_(lib), words_(this) {
  if (!words_.valid()) return;
  room() = CharRoom{chars_.data(), chars_.data() + chars_.size(), words_.user2()};
}

std::unique_ptr<Session> Session::create(const FilterLibrary& lib, const DocumentSource& source,
                                         std::string& error) {
  // Each early return below destroys this half-built session, so the destructor checks cf_ and
  // proc_ for null.
  std::unique_ptr<Session> s(new Session(lib));
  s->file_ = source.open(error);
  if (s->file_ == nullptr) return nullptr;
  if (!s->words_.valid()) {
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
  OutputRoutines<Session>::attach(s->proc_, s->words_.user1(), s->words_.user2(), s->rtns().SetSoRtn,
                                  s->rtns().SetUser);
  return s;
}

Session::~Session() {
  if (cf_ != nullptr) {
    rtns().StreamClose(cf_, proc_);
    VwBlockFile* back = nullptr;
    rtns().LocalDown(cf_, &back, proc_);
  }
  if (proc_ != nullptr) rtns().FreeProc(proc_);
  // The filter gives the file back open; the host closes what it owns.
  file_.reset();
  if (words_.valid()) room() = CharRoom{};
}

bool Session::open() {
  ended_ = false;
  if (rtns().StreamOpen(cf_, 0, 0, &info_, proc_) != 0) {
    flushSink();
    return false;
  }
  rtns().StreamSection(cf_, proc_);
  flushSink();
  return true;
}

// Rethrows to learn the type, so calling it with no exception in flight terminates the program.
const char* Session::failureOfSink() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (...) {
    return "the output failed";
  }
}

void Session::dropSink() noexcept {
  sink_ = nullptr;
  sinkFailure_ = failureOfSink();
}

void Session::takeCharSlowly(int32_t ch) {
  try {
    flushSink();
    if (static_cast<uint32_t>(ch) <= 255)
      *room().cursor++ = static_cast<unsigned char>(ch);
    else if (sink_ != nullptr)
      sink_->onChar(ch);
  } catch (...) {
    dropSink();
  }
}

void Session::handCharsOn() {
  try {
    flushSink();
  } catch (...) {
    dropSink();
  }
}

int32_t Session::answerBreak(int32_t type) {
  lastBreak_ = type;
  if (sinkFailure_ != nullptr) return 1;
  // The end of the data always stops: any other answer would only make the
  // filter ask again.
  if (type == VW_BREAK_END) return 1;
  return stopAtParagraphs_ ? 1 : 0;
}

ChunkEnd Session::readChunk() {
  if (ended_) return ChunkEnd::End;
  // Cleared so that a paragraph break from the previous read cannot pass for one from this read.
  lastBreak_ = 0;
  rtns().StreamRead(cf_, proc_);
  flushSink();
  ended_ = sinkFailure_ != nullptr || lastBreak_ != VW_BREAK_PARAGRAPH;
  return ended_ ? ChunkEnd::End : ChunkEnd::Paragraph;
}

RestartPoint Session::takePoint() {
  RestartPoint point{};
  // Comes before GetData so that the copied block holds the current position.
  rtns().StreamTell(cf_, proc_);
  rtns().GetData(point.data(), proc_);
  flushSink();
  return point;
}

bool Session::restore(const RestartPoint& point) {
  rtns().SetData(point.data(), proc_);
  const bool sought = rtns().StreamSeek(cf_, proc_) == 0;
  flushSink();
  if (!sought) return false;
  // Only a successful seek lets an ended session read again.
  ended_ = false;
  return true;
}

}  // namespace wmhost
