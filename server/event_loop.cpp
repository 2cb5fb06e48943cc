#include "server/event_loop.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "server/content_decoding.h"
#include "server/request_body.h"
#include "server/request_target.h"
#include "server/response_head.h"
#include "server/socket_io.h"

namespace wmserver {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// How long a closing connection is read and its bytes dropped after the
// answer, so that the client's unread bytes do not turn the close into a
// reset that destroys the answer on its way.
constexpr auto kLinger = seconds(2);
// ... and while the server stops, which it should not hold up.
constexpr auto kLingerAtStop = milliseconds(250);
// Connections accepted per wake-up, so that a flood of them does not keep
// the loop from the connections it holds.
constexpr int kAcceptsAtOnce = 64;

constexpr const char* kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace

struct EventLoop::Connection {
  int fd = -1;
  std::string address;
  Phase phase = Phase::idle;
  Clock::time_point phaseStart, lastRead, requestStart;
  std::string in;  // bytes read and not yet taken
  std::unique_ptr<Request> request;
  std::unique_ptr<RequestBody> body;
  BodyKind bodyKind = BodyKind::none;
  uint64_t bodyRead = 0;  // bytes of the body read so far, as sent
  std::string out;        // what the loop writes: 100 Continue, an answer that refuses
  size_t outDone = 0;
  bool answerInOut = false;  // out ends with an answer (not only 100 Continue)
  bool closeAfterOut = false;
  AccessRecord record;               // the answer in out, logged once it is written
  uint32_t events = 0;               // what epoll watches
  std::atomic<bool> working{false};  // a worker has taken the queued request
};

EventLoop::EventLoop(const Settings& settings, Listener& listener, Dispatcher& dispatcher, WorkerPool& pool)
    : settings_(settings),
      listener_(listener),
      dispatcher_(dispatcher),
      pool_(pool),
      budget_(uint64_t{settings.inMemory} * std::max<size_t>(settings.threads, 1), settings.maxSpool) {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = &wakeTag_;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
}

EventLoop::~EventLoop() {
  for (auto& [p, c] : connections_) ::close(c->fd);
  ::close(wake_);
  ::close(epoll_);
}

void EventLoop::requestStop() {
  stopAsked_ = true;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

void EventLoop::setPhase(Connection& c, Phase p) {
  const auto waits = [](Phase q) { return q == Phase::idle || q == Phase::head; };
  if (waits(c.phase) && !waits(p)) --waitingConnections_;
  if (!waits(c.phase) && waits(p)) ++waitingConnections_;
  c.phase = p;
  c.phaseStart = Clock::now();
}

void EventLoop::watch(Connection& c, uint32_t events) {
  if (events == c.events) return;
  epoll_event ev{};
  ev.events = events;
  ev.data.ptr = &c;
  if (events == 0)
    epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
  else
    epoll_ctl(epoll_, c.events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, c.fd, &ev);
  c.events = events;
}

// The oldest waiting connection of the address that holds the most.
EventLoop::Connection* EventLoop::victim() {
  Connection* best = nullptr;
  size_t bestCount = 0;
  for (auto& [p, c] : connections_) {
    if (c->phase != Phase::idle && c->phase != Phase::head) continue;
    const size_t count = perAddress_[c->address];
    if (best == nullptr || count > bestCount || (count == bestCount && c->phaseStart < best->phaseStart)) {
      best = c.get();
      bestCount = count;
    }
  }
  return best;
}

void EventLoop::updateAccepting(Clock::time_point now) {
  const bool room = connections_.size() < settings_.maxConnections || waitingConnections_ > 0;
  const bool want = !stopping_ && listener_.fd() >= 0 && now >= acceptAgainAt_ && room &&
                    pool_.waiting() < settings_.waiting;
  if (want == accepting_) return;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = &listenerTag_;
  epoll_ctl(epoll_, want ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, listener_.fd(), &ev);
  accepting_ = want;
}

void EventLoop::acceptSome() {
  for (int i = 0; i < kAcceptsAtOnce; ++i) {
    if (connections_.size() >= settings_.maxConnections && waitingConnections_ == 0) return;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int fd =
        accept4(listener_.fd(), reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of files: the backlog holds the newcomers for a moment.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        acceptAgainAt_ = Clock::now() + milliseconds(100);
      return;
    }
    std::string address = addressText(addr);
    if (perAddress_[address] >= settings_.maxPerAddress) {
      ::close(fd);
      continue;
    }
    if (connections_.size() >= settings_.maxConnections)
      if (Connection* v = victim()) closeNow(*v);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->address = std::move(address);
    ++perAddress_[c->address];
    Connection& ref = *c;
    connections_.emplace(c.get(), std::move(c));
    ++waitingConnections_;
    ref.phase = Phase::idle;
    ref.phaseStart = Clock::now();
    watch(ref, EPOLLIN | EPOLLRDHUP);
  }
}

bool EventLoop::run() {
  epoll_event events[256];
  auto lastSweep = Clock::now();
  for (;;) {
    updateAccepting(Clock::now());
    const int n = epoll_wait(epoll_, events, 256, 100);
    for (int i = 0; i < n; ++i) {
      void* tag = events[i].data.ptr;
      if (tag == &listenerTag_) {
        if (accepting_) acceptSome();
      } else if (tag == &wakeTag_) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t r = ::read(wake_, &count, sizeof count);
      } else {
        auto* c = static_cast<Connection*>(tag);
        if (connections_.count(c) != 0) onEvent(*c, events[i].events);
      }
    }
    takeFinished();
    while (!pipelined_.empty()) {
      std::vector<Connection*> next;
      next.swap(pipelined_);
      for (Connection* c : next)
        if (connections_.count(c) != 0 && c->phase == Phase::idle) takeHead(*c);
    }
    const auto now = Clock::now();
    if (stopAsked_ && !stopping_) beginStop(now);
    if (now - lastSweep >= milliseconds(100)) {
      sweep(now);
      lastSweep = now;
    }
    closed_.clear();
    if (stopping_) {
      if (connections_.empty()) return true;
      if (!cutting_ && now >= cutAt_) cutAll();
      if (now >= endAt_) return false;
    }
  }
}

void EventLoop::onEvent(Connection& c, uint32_t events) {
  if ((events & EPOLLOUT) != 0 && !c.out.empty()) {
    writeOut(c);
    if (connections_.count(&c) == 0) return;
  }
  if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) == 0) return;
  switch (c.phase) {
    case Phase::idle:
    case Phase::head: readHead(c); break;
    case Phase::body: readBody(c); break;
    case Phase::lingering: drainLinger(c); break;
    default: break;
  }
}

void EventLoop::readHead(Connection& c) {
  char block[16 << 10];
  const ssize_t n = ::recv(c.fd, block, sizeof block, 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) {
    // Gone before a whole head: nothing to answer.
    closeNow(c);
    return;
  }
  c.in.append(block, static_cast<size_t>(n));
  takeHead(c);
}

// Takes a whole head from what was read, if there is one.
void EventLoop::takeHead(Connection& c) {
  if (c.phase == Phase::idle) {
    // Empty lines before a request line are skipped.
    const size_t start = c.in.find_first_not_of("\r\n");
    c.in.erase(0, start == std::string::npos ? c.in.size() : start);
    if (c.in.empty()) return;
    setPhase(c, Phase::head);
    c.requestStart = Clock::now();
  }
  const HeadLimits limits{settings_.maxHeaders, settings_.maxHeadBytes};
  const size_t end = headEnd(c.in);
  if (end == std::string::npos) {
    if (const int status = headOverLimit(c.in, limits); status != 0) refuse(c, status, true);
    return;
  }
  c.request = std::make_unique<Request>();
  c.request->start = c.requestStart;
  const int status = parseHead(std::string_view(c.in).substr(0, end), limits, c.request->head);
  c.in.erase(0, end);
  if (status != 0) {
    refuse(c, status, true);
    return;
  }
  admitRequest(c);
}

void EventLoop::admitRequest(Connection& c) {
  Request& r = *c.request;
  const bool body = r.head.hasBody();
  if (!targetPath(r.head.target, r.path)) {
    refuse(c, 400, true);
    return;
  }
  Dispatcher::Admission a = dispatcher_.admit(r);
  if (a.status != 0) {
    refuse(c, a.status, body, a.fields);
    return;
  }
  if (a.body == BodyKind::none) {
    // A body the endpoint has no use for is not read: the connection ends.
    r.closeAfter = body;
    queue(c);
    return;
  }
  const auto& codings = r.head.contentCodings;
  if (codings.size() > kMostContentCodings ||
      !std::all_of(codings.begin(), codings.end(),
                   [](const std::string& k) { return knownContentCoding(k); })) {
    refuse(c, 415, body);
    return;
  }
  if (r.head.framing == Framing::length && r.head.length > settings_.maxBody) {
    refuse(c, 413, true);
    return;
  }
  if (a.body == BodyKind::form && a.boundary.empty()) {
    refuse(c, 400, body);
    return;
  }
  r.upload = std::make_unique<Upload>(budget_, settings_.inMemory, settings_.maxBody);
  const BodyLimits limits{
      {settings_.maxHeaders, settings_.maxHeadBytes}, settings_.maxBody, settings_.maxRatio};
  c.body = std::make_unique<RequestBody>(r.head, limits, a.boundary, *r.upload);
  c.bodyKind = a.body;
  c.bodyRead = 0;
  setPhase(c, Phase::body);
  c.lastRead = Clock::now();
  if (r.head.expectContinue && body) sendOut(c, kContinue, false);
  if (connections_.count(&c) == 0) return;
  std::string rest;
  rest.swap(c.in);
  feedBody(c, rest.data(), rest.size());
}

void EventLoop::readBody(Connection& c) {
  static thread_local std::vector<char> block(size_t{256} << 10);
  const ssize_t n = ::recv(c.fd, block.data(), block.size(), 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n < 0) {
    closeNow(c);
    return;
  }
  if (n == 0) {
    // The client stopped sending before the body's end.
    refuse(c, 400, true);
    return;
  }
  c.lastRead = Clock::now();
  feedBody(c, block.data(), static_cast<size_t>(n));
}

void EventLoop::feedBody(Connection& c, const char* data, size_t size) {
  size_t used = 0;
  c.bodyRead += size;
  if (const int status = c.body->feed(data, size, used); status != 0) {
    refuse(c, status, true);
    return;
  }
  if (!c.body->done()) return;
  // What follows the body is the next request's.
  c.in.append(data + used, size - used);
  if (c.bodyKind == BodyKind::form) c.request->fileName = c.body->partFileName().value_or("");
  c.body.reset();
  queue(c);
}

void EventLoop::queue(Connection& c) {
  // A 100 Continue begun must end before the answer; one not begun is
  // dropped (the answer itself tells the client to go on, or not).
  if (!c.out.empty()) {
    if (c.outDone > 0 && !sendAll(c.fd, std::string_view(c.out).substr(c.outDone), settings_.idleTimeout)) {
      closeNow(c);
      return;
    }
    c.out.clear();
    c.outDone = 0;
  }
  setPhase(c, Phase::queued);
  c.working = false;
  watch(c, 0);
  pool_.submit([this, &c] { work(c); });
}

// On a worker: the answer, straight to the socket.
void EventLoop::work(Connection& c) {
  c.working = true;
  Request& r = *c.request;
  Response res(c.fd, r.head, settings_.idleTimeout, r.closeAfter || stopping_);
  if (cutting_) {
    res.send(503);
  } else {
    try {
      dispatcher_.serve(r, res);
    } catch (const AnswerCut&) {
    } catch (...) {
      // No exception's words ever reach the client.
      res.fail(500);
    }
    if (res.status() == 0) res.send(500);
    res.finish();
  }
  logAccess({r.head.method, r.head.target, res.status(), res.bodyBytes(), r.start, res.cut()});
  if (res.cut() && cutting_) ++cutAtStop_;
  // Freeing a large spool costs the file system work: here, not in the loop.
  r.upload.reset();
  std::lock_guard lock(finishedLock_);
  finished_.emplace_back(&c, res.keepAlive());
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

void EventLoop::takeFinished() {
  std::vector<std::pair<Connection*, bool>> done;
  {
    std::lock_guard lock(finishedLock_);
    done.swap(finished_);
  }
  for (auto [c, keepAlive] : done) {
    c->request.reset();
    if (!keepAlive || stopping_)
      linger(*c);
    else
      awaitNext(*c);
  }
}

// A connection ready for its next request, which may already be in hand.
void EventLoop::awaitNext(Connection& c) {
  c.request.reset();
  setPhase(c, Phase::idle);
  watch(c, EPOLLIN | EPOLLRDHUP);
  // Taken in the loop's own turn, not from here: a run of pipelined
  // requests refused at once would otherwise recurse.
  if (!c.in.empty()) pipelined_.push_back(&c);
}

// An answer from the loop itself, with no body: a request refused before
// a worker saw it. `close` when its body is left unread.
void EventLoop::refuse(Connection& c, int status, bool close, const Fields& fields) {
  AccessRecord record;
  if (c.request) {
    record.method = c.request->head.method;
    record.target = c.request->head.target;
  }
  record.status = status;
  record.start = c.phase == Phase::idle ? Clock::now() : c.requestStart;
  const bool http10 = c.request && c.request->head.minorVersion == 0;
  close = close || stopping_ || !c.request || c.request->head.wantsClose;
  Fields all = fields;
  all.emplace_back("Content-Length", "0");
  if (close)
    all.emplace_back("Connection", "close");
  else if (http10)
    all.emplace_back("Connection", "keep-alive");
  c.body.reset();
  c.request.reset();
  if (close) c.in.clear();
  // A 100 Continue not yet begun is not sent: this answer takes its place.
  if (c.outDone == 0) c.out.clear();
  c.record = std::move(record);
  c.closeAfterOut = close;
  setPhase(c, Phase::replying);
  sendOut(c, responseHead(status, all), true);
}

void EventLoop::sendOut(Connection& c, std::string bytes, bool final) {
  c.out += bytes;
  c.answerInOut = c.answerInOut || final;
  writeOut(c);
}

void EventLoop::writeOut(Connection& c) {
  while (c.outDone < c.out.size()) {
    const ssize_t n = ::send(c.fd, c.out.data() + c.outDone, c.out.size() - c.outDone, MSG_NOSIGNAL);
    if (n > 0) {
      c.outDone += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Reading goes on only while a body arrives behind a 100 Continue.
      watch(c, c.phase == Phase::body ? EPOLLIN | EPOLLOUT | EPOLLRDHUP : EPOLLOUT);
      return;
    }
    if (c.answerInOut) {
      c.record.cut = true;
      logAccess(c.record);
    }
    closeNow(c);
    return;
  }
  c.out.clear();
  c.outDone = 0;
  if (!c.answerInOut) {
    watch(c, EPOLLIN | EPOLLRDHUP);
    return;
  }
  c.answerInOut = false;
  answered(c);
}

void EventLoop::answered(Connection& c) {
  logAccess(c.record);
  if (c.closeAfterOut)
    linger(c);
  else
    awaitNext(c);
}

// Closes the sending side and drops what the client still sends, for a
// moment, before the connection ends.
void EventLoop::linger(Connection& c) {
  ::shutdown(c.fd, SHUT_WR);
  c.in.clear();
  setPhase(c, Phase::lingering);
  watch(c, EPOLLIN | EPOLLRDHUP);
  drainLinger(c);
}

void EventLoop::drainLinger(Connection& c) {
  char block[16 << 10];
  for (int i = 0; i < 16; ++i) {
    const ssize_t n = ::recv(c.fd, block, sizeof block, 0);
    if (n > 0) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    closeNow(c);
    return;
  }
}

void EventLoop::closeNow(Connection& c) {
  watch(c, 0);
  ::close(c.fd);
  if (c.phase == Phase::idle || c.phase == Phase::head) --waitingConnections_;
  if (--perAddress_[c.address] == 0) perAddress_.erase(c.address);
  auto it = connections_.find(&c);
  closed_.push_back(std::move(it->second));
  connections_.erase(it);
}

void EventLoop::sweep(Clock::time_point now) {
  const auto idle = seconds(settings_.idleTimeout);
  std::vector<Connection*> all;
  all.reserve(connections_.size());
  for (auto& [p, c] : connections_) all.push_back(c.get());
  for (Connection* c : all) {
    if (connections_.count(c) == 0) continue;
    switch (c->phase) {
      case Phase::idle:
        if (now - c->phaseStart > idle) closeNow(*c);
        break;
      case Phase::head:
        if (now - c->requestStart > seconds(settings_.headTimeout)) refuse(*c, 408, true);
        break;
      case Phase::body:
        if (now - c->lastRead > idle || now - c->requestStart > seconds(settings_.requestTimeout))
          refuse(*c, 408, true);
        else if (stopping_ && tooSlowForTheStop(*c, now))
          refuse(*c, 503, true);
        break;
      case Phase::replying:
        if (now - c->phaseStart > idle) {
          c->record.cut = true;
          logAccess(c->record);
          closeNow(*c);
        }
        break;
      case Phase::lingering:
        if (now - c->phaseStart > (stopping_ ? kLingerAtStop : kLinger)) closeNow(*c);
        break;
      case Phase::queued: break;
    }
  }
}

// Whether a body, at its pace so far, cannot arrive before the stop cuts
// what is left. A body of unknown length is given the whole grace.
bool EventLoop::tooSlowForTheStop(const Connection& c, Clock::time_point now) const {
  const RequestHead& head = c.request->head;
  const auto elapsed = std::chrono::duration<double>(now - c.requestStart).count();
  if (head.framing != Framing::length || elapsed < 1 || c.bodyRead >= head.length) return false;
  const double rate = static_cast<double>(c.bodyRead) / elapsed;
  const double left = static_cast<double>(head.length - c.bodyRead);
  return rate <= 0 || left / rate > std::chrono::duration<double>(cutAt_ - now).count();
}

void EventLoop::beginStop(Clock::time_point now) {
  stopping_ = true;
  if (accepting_) epoll_ctl(epoll_, EPOLL_CTL_DEL, listener_.fd(), nullptr);
  accepting_ = false;
  listener_.close();
  std::vector<Connection*> waiting;
  for (auto& [p, c] : connections_)
    if (c->phase == Phase::idle || c->phase == Phase::head) waiting.push_back(c.get());
  for (Connection* c : waiting) closeNow(*c);
  const auto grace = milliseconds(int64_t{settings_.stopTimeout} * 1000);
  endAt_ = now + grace;
  cutAt_ = endAt_ - std::min<milliseconds>(milliseconds(1000), grace / 2);
}

void EventLoop::cutAll() {
  cutting_ = true;
  std::vector<Connection*> all;
  for (auto& [p, c] : connections_) all.push_back(c.get());
  for (Connection* c : all) {
    switch (c->phase) {
      case Phase::body: refuse(*c, 503, true); break;
      case Phase::queued:
        // A worker's next write fails, and its answer is logged as cut; one
        // not yet taken is answered 503.
        if (c->working) ::shutdown(c->fd, SHUT_RDWR);
        break;
      case Phase::lingering: closeNow(*c); break;
      default: break;
    }
  }
}

}  // namespace wmserver
