/*
 * Sends an answer over a socket that may refuse bytes, keeping their order by way of a spool. Each
 * write first tries to empty the spool, offers its own parts to the socket only if that succeeded,
 * and holds the rest; sendHeld later continues from the same offset. Three counts run side by
 * side: the offset sent from the spool, the bytes the socket took in, and the body bytes among
 * them. Once the answer is marked cut, write and sendHeld refuse further work.
 */
#include "server/answer_outlet.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>

namespace wmserver {
namespace {

// What one call hands the socket from the spool's file.
constexpr size_t kFromFile = size_t{1} << 20;
constexpr size_t kMostParts = 8;

}  // namespace

AnswerOutlet::AnswerOutlet(int fd, BodyBudget& budget, size_t inMemory, int idleSeconds)
    : fd_(fd), idleSeconds_(idleSeconds), spool_(budget, inMemory) {}

bool AnswerOutlet::write(std::initializer_list<Part> parts) {
  if (cut_) return false;
  const bool waited = held() > 0;
  if (waited && sendHeld() == Sent::cut) return false;
  size_t taken = 0;  // of the parts, by the socket
  // New parts may go to the socket directly only when nothing older is held, or they would
  // overtake it.
  if (held() == 0) {
    iovec iov[kMostParts];
    size_t k = 0;
    for (const Part& p : parts)
      if (!p.bytes.empty() && k < kMostParts) iov[k++] = {const_cast<char*>(p.bytes.data()), p.bytes.size()};
    msghdr m{};
    m.msg_iov = iov;
    m.msg_iovlen = k;
    ssize_t n = 0;
    do n = k == 0 ? 0 : ::sendmsg(fd_, &m, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      cut_ = true;
      return false;
    }
    // A full socket counts as zero bytes taken, so the loop below holds everything. With a 20-byte
    // head and a 100-byte body, a send of 50 skips the whole head and 30 body bytes, then holds
    // the last 70.
    taken = n > 0 ? static_cast<size_t>(n) : 0;
    pushed_ += taken;
  }
  // Taken after the held bytes had their chance to go, so a spool that was emptied and fills again
  // starts a new wait.
  const bool wasEmpty = held() == 0;
  for (const Part& p : parts) {
    const size_t skip = std::min(taken, p.bytes.size());
    taken -= skip;
    if (p.body) bodySent_ += skip;
    if (skip < p.bytes.size()) hold(p.bytes.substr(skip), p.body);
    if (cut_) return false;
  }
  const auto now = Clock::now();
  if (wasEmpty && held() > 0) {
    waitingSince_ = now;
  } else if (held() > 0) {
    noteTaken(now);
    if (now - waitingSince_ > std::chrono::seconds(idleSeconds_)) cut_ = true;
  }
  return !cut_;
}

void AnswerOutlet::noteTaken(Clock::time_point now) {
  int unacknowledged = 0;
  if (::ioctl(fd_, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged < 0) return;
  // With 1000 bytes pushed and 300 unacknowledged, 700 are taken; the wait restarts only if that
  // exceeds the last figure. The min keeps the subtraction from wrapping below zero.
  const uint64_t taken = pushed_ - std::min<uint64_t>(pushed_, static_cast<uint64_t>(unacknowledged));
  if (taken > taken_) {
    taken_ = taken;
    waitingSince_ = now;
  }
}

void AnswerOutlet::hold(std::string_view bytes, bool body) {
  const uint64_t at = spool_.size();
  if (spool_.append(bytes.data(), bytes.size()) != 0) {
    // No room to hold what the client does not take.
    cut_ = true;
    return;
  }
  if (body) pieces_.push_back({at, bytes.size(), 0});
}

// Counts the body bytes among the held ones sent so far.
void AnswerOutlet::count(uint64_t upTo) {
  while (!pieces_.empty()) {
    Piece& p = pieces_.front();
    // The part of this piece that lies below upTo. For a piece at 10 of size 100, upTo 60 gives
    // 50; if 20 were counted before, 30 are added now.
    const uint64_t done = std::min(upTo, p.at + p.size) - std::min(upTo, p.at);
    bodySent_ += done - p.counted;
    p.counted = done;
    if (done < p.size) return;
    pieces_.pop_front();
  }
}

AnswerOutlet::Sent AnswerOutlet::sendHeld() {
  if (cut_) return Sent::cut;
  while (sent_ < spool_.size()) {
    const uint64_t left = spool_.size() - sent_;
    ssize_t n = 0;
    if (spool_.onFile()) {
      // sendfile advances this copy and leaves the file's own position alone; sent_ moves only by
      // what was really sent.
      auto at = static_cast<off_t>(sent_);
      n = ::sendfile(fd_, spool_.fd(), &at, static_cast<size_t>(std::min<uint64_t>(left, kFromFile)));
    } else {
      n = ::send(fd_, spool_.memory() + sent_, static_cast<size_t>(left), MSG_NOSIGNAL);
    }
    if (n > 0) {
      sent_ += static_cast<uint64_t>(n);
      pushed_ += static_cast<uint64_t>(n);
      count(sent_);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Sent::more;
    cut_ = true;
    return Sent::cut;
  }
  // All taken: the room goes back, for this answer's next bytes or others'.
  spool_.clear();
  // An offset into the spool, so it must return to 0 together with the clear, or held() would
  // wrap.
  sent_ = 0;
  pieces_.clear();
  return Sent::all;
}

}  // namespace wmserver
