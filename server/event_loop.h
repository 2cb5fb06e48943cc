// The one thread that holds every connection while it costs no worker:
// waiting for a request, reading its head and its body (through every layer
// of decoding, into the upload), writing the short answers that refuse a
// request, and closing. Only a request that has arrived whole goes to a
// worker, so slow or silent clients hold no thread, and each phase has a
// bound of its own: --timeout for silence, --head-timeout for a head from
// its first byte, --request-timeout for a whole body.
//
// The table of connections is bounded (--max-connections), and so is each
// address's part of it (--max-per-address); when the table is full, the
// oldest waiting connection of the address holding the most gives way to
// the newcomer, and with none waiting the listener pauses (the kernel's
// backlog holds the newcomers).
//
// A stop (SIGTERM) closes the listener and the waiting connections at once,
// and answers 503 to a body that at its pace cannot arrive in time;
// requests under way are read and answered, each with Connection: close.
// A second before --stop-timeout runs out, bodies still arriving get 503
// and answers still being written are cut (and logged "cut"); at the
// timeout the loop ends whatever is left.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/body_budget.h"
#include "server/listener.h"
#include "server/request.h"
#include "server/response.h"
#include "server/routes.h"
#include "server/settings.h"
#include "server/worker_pool.h"

namespace wmserver {

// What the loop asks of the service in front of it.
class Dispatcher {
 public:
  virtual ~Dispatcher() = default;

  struct Admission {
    int status = 0;  // an answer that refuses the request before its body
    Fields fields;   // that answer's own fields (Allow)
    BodyKind body = BodyKind::none;
    std::string boundary;  // a form's
  };
  // In the loop, at a whole head: cheap, and it reads no body.
  virtual Admission admit(Request& r) = 0;
  // On a worker, once the body is whole.
  virtual void serve(Request& r, Response& res) = 0;
};

class EventLoop {
 public:
  EventLoop(const Settings& settings, Listener& listener, Dispatcher& dispatcher, WorkerPool& pool);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Serves until a stop has drained every connection (true), or until the
  // stop's grace ran out with work left (false).
  bool run();
  // From any thread.
  void requestStop();
  // Answers cut by the stop's grace, and the connections still open when
  // it ran out.
  size_t cutAtStop() const { return cutAtStop_; }
  size_t openConnections() const { return connections_.size(); }

 private:
  struct Connection;
  enum class Phase { idle, head, body, queued, replying, lingering };

  void setPhase(Connection& c, Phase p);
  void watch(Connection& c, uint32_t events);
  void acceptSome();
  void updateAccepting(Clock::time_point now);
  Connection* victim();
  void onEvent(Connection& c, uint32_t events);
  void readHead(Connection& c);
  void takeHead(Connection& c);
  void admitRequest(Connection& c);
  void readBody(Connection& c);
  void feedBody(Connection& c, const char* data, size_t size);
  void queue(Connection& c);
  void work(Connection& c);
  void takeFinished();
  void refuse(Connection& c, int status, bool close, const Fields& fields = {});
  void sendOut(Connection& c, std::string bytes, bool final);
  void writeOut(Connection& c);
  void answered(Connection& c);
  void awaitNext(Connection& c);
  void linger(Connection& c);
  void drainLinger(Connection& c);
  void closeNow(Connection& c);
  void sweep(Clock::time_point now);
  bool tooSlowForTheStop(const Connection& c, Clock::time_point now) const;
  void beginStop(Clock::time_point now);
  void cutAll();

  const Settings& settings_;
  Listener& listener_;
  Dispatcher& dispatcher_;
  WorkerPool& pool_;
  BodyBudget budget_;
  int epoll_ = -1;
  int wake_ = -1;  // an eventfd: workers and the stop signal
  char listenerTag_ = 0, wakeTag_ = 0;
  bool accepting_ = false;
  Clock::time_point acceptAgainAt_{};  // after running out of files

  std::unordered_map<Connection*, std::unique_ptr<Connection>> connections_;
  std::vector<std::unique_ptr<Connection>> closed_;  // freed once the events in hand are handled
  std::vector<Connection*> pipelined_;               // holding the bytes of their next request
  std::unordered_map<std::string, size_t> perAddress_;
  size_t waitingConnections_ = 0;  // idle or reading a head: the ones that may give way

  std::mutex finishedLock_;
  std::vector<std::pair<Connection*, bool>> finished_;  // from the workers, with keep-alive

  std::atomic<bool> stopAsked_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> cutting_{false};
  Clock::time_point cutAt_{}, endAt_{};
  std::atomic<size_t> cutAtStop_{0};
};

}  // namespace wmserver
