// Where a worker writes an answer: straight to the client's socket while
// the client takes the bytes as fast as they are made; when it does not,
// into a spool (memory, then a scratch file in TMPDIR, counted with the
// bodies in --max-spool) that each later write sends from first. What is
// still held when the worker is done, the loop sends as the client reads,
// so a slow reader holds no worker. The answer is cut when bytes wait for
// --timeout without the client taking any, or when there is no room to
// hold them. What the client takes is what it acknowledges, not what the
// socket's buffer takes in: a large buffer fills at once and then frees
// room only in large steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string_view>

#include "server/access_log.h"
#include "server/body_budget.h"
#include "server/spool.h"

namespace wmserver {

class AnswerOutlet {
 public:
  AnswerOutlet(int fd, BodyBudget& budget, size_t inMemory, int idleSeconds);

  struct Part {
    std::string_view bytes;
    bool body = false;  // of the answer's body, not its head or framing
  };
  // Sends the parts, or holds what the client does not take now; false
  // once the answer is cut.
  bool write(std::initializer_list<Part> parts);

  enum class Sent { all, more, cut };
  // Sends what the socket takes now of what is held.
  Sent sendHeld();
  uint64_t held() const { return spool_.size() - sent_; }
  bool cut() const { return cut_; }
  // The answer's body bytes the client's socket has taken.
  uint64_t bodySent() const { return bodySent_; }
  // Since when held bytes have waited without the client taking any.
  Clock::time_point waitingSince() const { return waitingSince_; }
  // Looks at what the client has acknowledged: when more than before, it
  // is taking the answer.
  void noteTaken(Clock::time_point now);

 private:
  void hold(std::string_view bytes, bool body);
  void count(uint64_t upTo);

  int fd_;
  int idleSeconds_;
  Spool spool_;
  uint64_t sent_ = 0;  // of the spool
  // The runs of the spool that are body bytes, not yet all sent.
  struct Piece {
    uint64_t at, size, counted;
  };
  std::deque<Piece> pieces_;
  uint64_t bodySent_ = 0;
  uint64_t pushed_ = 0;  // bytes the socket took in
  uint64_t taken_ = 0;   // of those, the ones the client acknowledged
  Clock::time_point waitingSince_{};
  bool cut_ = false;
};

}  // namespace wmserver
