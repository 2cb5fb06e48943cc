// One open document: the filter's instance and character file over a host
// file, with this host's output routines registered (host/calls/output_adapter.h).
// The user words that come back with every output call name the session
// through the host's table (host/calls/user_words.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/calls/char_room.h"
#include "host/calls/output_sink.h"
#include "host/calls/user_words.h"
#include "host/session/loader.h"
#include "host/sources/document_source.h"
#include "wmfilter/wmfilter.h"

namespace wmhost {

using RestartPoint = std::array<uint8_t, VW_SAVE_DATA_BYTES>;

enum class ChunkEnd { Paragraph, End };

class Session {
 public:
  // Opens the source and sets up an instance over it (allocate, wrap,
  // register, user words). Null with `error` set to the reason ("not
  // found", ...).
  static std::unique_ptr<Session> create(const FilterLibrary& lib, const DocumentSource& source,
                                         std::string& error);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // VwStreamOpen, and VwStreamSection when it found a WordMARC document:
  // true then.
  bool open();
  const VwFileInfo& fileInfo() const { return info_; }

  // Where output calls go (null: nowhere). May change between reads: every
  // call into the filter hands the sink's batch on before it returns, so the
  // old sink is never touched again (it may be gone already).
  void setSink(OutputSink* sink) { sink_ = sink; }
  // true: every read stops at the next paragraph end (one chunk per
  // paragraph, as a viewer reads); false: a read runs to the end of the data.
  void setStopAtParagraphs(bool stop) { stopAtParagraphs_ = stop; }

  // One VwStreamRead. After ChunkEnd::End the document is done; a further
  // call reads nothing and answers End again.
  ChunkEnd readChunk();
  bool ended() const { return ended_; }
  // The errno of a failed read, seek or tell on the document, 0 when none.
  int ioError() const { return file_ != nullptr ? file_->lastError() : 0; }
  // `watcher` (null: none) is told the bytes the filter reads from now on.
  void watchReads(ReadWatcher* watcher) { file_->watchReads(watcher); }

  // VwStreamTell then VwGetData.
  RestartPoint takePoint();
  // VwSetData then VwStreamSeek; false when the seek failed.
  bool restore(const RestartPoint& point);

  // The words that name this session in its output calls.
  const UserWords& words() const { return words_; }
  // The session that the user words name, or null.
  static Session* fromUserWords(uint32_t user1, uint32_t user2) {
    return UserWords::find<Session>(user1, user2);
  }
  // Where each session's characters gather, by the slot of its user words:
  // the adapter's SoChar writes most of them there itself
  // (host/calls/char_room.h).
  static inline CharRooms charRooms{};
  // Every output call of this session's instance, from the adapter.
  // Characters gather in the session's run (SoChar is most of the calls)
  // and reach the sink's onChars a run at a time; any other call hands the
  // run on first, and a read hands it on before it returns, so after any
  // read the sink's methods have seen every call. Nothing may unwind
  // through the filter: a sink that throws (out of memory) is dropped, and
  // the read stops at the next break and ends.
  int32_t onCall(const Call& call) {
    // The adapter has written every character its room could take: one
    // that comes here is above a byte or finds the room full.
    if (call.routine == VW_SO_CHAR) {
      takeCharSlowly(static_cast<int32_t>(call.args[0]));
      return 0;
    }
    // Inline, as the character's path is: a flood of specials or
    // attributes costs what a flood of characters does.
    if (room().cursor != chars_.data()) handCharsOn();
    if (sink_ != nullptr) {
      try {
        sink_->onCall(call);
      } catch (...) {
        dropSink();
      }
    }
    return call.routine == VW_SO_BREAK ? answerBreak(static_cast<int32_t>(call.args[0])) : 0;
  }
  // Why the sink was dropped ("out of memory", ...), or null.
  const char* sinkFailure() const { return sinkFailure_; }
  // Those words for the exception being handled (in a catch block only).
  static const char* failureOfSink() noexcept;
  int32_t answerBreak(int32_t type);

 private:
  explicit Session(const FilterLibrary& lib);
  const VwRtns& rtns() const { return lib_.rtns(); }
  // The room of this session's characters: the first (cursor - chars_) of
  // chars_ are gathered.
  CharRoom& room() { return charRooms[words_.user1()]; }
  // Hands the gathered characters to the sink (or drops them when there is
  // none). Outside the filter only: the sink's exception goes to the caller.
  void flushSink() {
    CharRoom& run = room();
    const auto n = static_cast<size_t>(run.cursor - chars_.data());
    run.cursor = chars_.data();
    if (n != 0 && sink_ != nullptr) sink_->onChars(chars_.data(), n);
  }
  // Inside the filter: a sink that throws is dropped.
  [[gnu::noinline]] void takeCharSlowly(int32_t ch);
  [[gnu::noinline]] void handCharsOn();
  [[gnu::cold]] void dropSink() noexcept;

  const FilterLibrary& lib_;
  std::unique_ptr<SourceFile> file_;
  VwProc* proc_ = nullptr;
  VwCharFile* cf_ = nullptr;
  VwFileInfo info_{};
  OutputSink* sink_ = nullptr;
  bool stopAtParagraphs_ = true;
  bool ended_ = false;
  int32_t lastBreak_ = 0;
  const char* sinkFailure_ = nullptr;
  UserWords words_;
  // The characters not yet handed to the sink, as room() counts them.
  std::array<unsigned char, 4096> chars_{};
};

}  // namespace wmhost
