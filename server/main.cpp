// wmfilter-server: WordMARC text and metadata over HTTP, with the request
// and response shapes of the Tika server's API, so that search and document
// pipelines that already speak to such a server take WordMARC files by URL.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "host/session/loader.h"
#include "server/access_log.h"
#include "server/event_loop.h"
#include "server/forward_target.h"
#include "server/listener.h"
#include "server/settings.h"
#include "server/socket_activation.h"
#include "server/tika_service.h"
#include "server/upstream.h"
#include "server/worker_pool.h"

namespace {

using wmserver::Settings;

// Every connection and every spool file is a file: as many as the hard
// limit allows.
void raiseFileLimit() {
  // Raising the soft limit up to the hard one needs no privilege. When either call fails the
  // server goes on with the limit it was given.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
}

// Each option writes straight into a member of s, so an option left out keeps the value Settings
// gave that member. PositiveNumber refuses 0 and negative values while parsing, and main ends
// there. --in-memory has no such check, so 0 is accepted for it.
void addOptions(CLI::App& app, Settings& s) {
  app.add_option("--listen", s.listen, "ADDR:PORT to listen on (default 127.0.0.1:9998)");
  app.add_option("--threads", s.threads, "requests served at once (default: the processors)")
      ->check(CLI::PositiveNumber);
  app.add_option("--waiting", s.waiting, "whole requests waiting for a thread, and the listen backlog (1024)")
      ->check(CLI::PositiveNumber);
  app.add_option("--max-connections", s.maxConnections, "connections open at once (4096)")
      ->check(CLI::PositiveNumber);
  app.add_option("--max-per-address", s.maxPerAddress, "connections one client address may hold (1024)")
      ->check(CLI::PositiveNumber);
  app.add_option("--max-headers", s.maxHeaders, "header fields of a request or form part (100); 431 past it")
      ->check(CLI::PositiveNumber);
  app.add_option("--max-head", s.maxHeadBytes, "bytes of a request's head (32768); 431 past it")
      ->check(CLI::PositiveNumber);
  app.add_option("--max-body", s.maxBody, "largest request body in bytes, decoded; larger ones get 413")
      ->check(CLI::PositiveNumber);
  app.add_option("--max-ratio", s.maxRatio, "decoded bytes per byte of a compressed body (100); 413 past it")
      ->check(CLI::PositiveNumber);
  app.add_option("--max-spool", s.maxSpool, "bytes of all bodies together in TMPDIR (2 GiB); 413 past it")
      ->check(CLI::PositiveNumber);
  app.add_option("--in-memory", s.inMemory, "bytes of a body kept in memory before it is spooled to a file");
  app.add_option("--timeout", s.idleTimeout, "seconds a connection may send or take nothing (10)")
      ->check(CLI::PositiveNumber);
  app.add_option("--head-timeout", s.headTimeout,
                 "seconds from a request's first byte to its whole head (10)")
      ->check(CLI::PositiveNumber);
  app.add_option("--request-timeout", s.requestTimeout,
                 "seconds from a request's first byte to its whole body (60)")
      ->check(CLI::PositiveNumber);
  app.add_option("--stop-timeout", s.stopTimeout, "seconds from SIGTERM to exit (30)")
      ->check(CLI::PositiveNumber);
  // Only the text is taken here; main checks its shape with parseForwardUrl. Left empty, it means
  // that no upstream is made.
  app.add_option("--forward", s.forward,
                 "http://HOST:PORT of a Tika server that takes every file that is not WordMARC and every "
                 "request this server does not serve");
  app.add_option("--forward-timeout", s.forwardTimeout,
                 "seconds that server may take to accept, to take more or to answer more (300)")
      ->check(CLI::PositiveNumber);
  app.add_option("--filter", s.filter, "the libwmfilter.so to load");
  // WMF_VERSION is joined to the text by the compiler, so it must be defined as a string literal.
  app.set_version_flag("--version", "wmfilter-server " WMF_VERSION);
}

}  // namespace

// Exit codes: 2 for an address or forward URL of the wrong shape, 1 when the filter library or the
// listening socket cannot be had, 0 after a stop, whether or not it drained. What the parser
// itself refuses takes the code app.exit gives.
int main(int argc, char** argv) {
  Settings s;
  CLI::App app{"wmfilter-server: WordMARC text and metadata over HTTP, in the Tika server's API"};
  addOptions(app, s);
  // CLI11 also throws for --help and --version; app.exit prints what they ask for and returns 0
  // for them.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  std::string host;
  int port = -1;
  if (!wmserver::splitListenAddress(s.listen, host, port)) {
    std::cerr << "wmfilter-server: --listen " << s.listen << " is not ADDR:PORT\n";
    return 2;
  }

  // Declared here rather than inside the if because the service is handed a pointer to it and uses
  // it for as long as the loop runs. Left empty, it becomes a null pointer there.
  std::optional<wmserver::Upstream> upstream;
  if (!s.forward.empty()) {
    const std::optional<wmserver::ForwardTarget> target = wmserver::parseForwardUrl(s.forward);
    if (!target) {
      std::cerr << "wmfilter-server: --forward " << s.forward << " is not http://HOST:PORT\n";
      return 2;
    }
    upstream.emplace(*target, s.forwardTimeout);
  }

  // The same string serves passedListener and Listener::open below. After passedListener, any text
  // in it counts as a failure when no descriptor came back.
  std::string error;
  const auto lib = wmhost::FilterLibrary::loadDefault(s.filter, error);
  if (lib == nullptr) {
    std::cerr << "wmfilter-server: " << error << "\n";
    return 1;
  }
  raiseFileLimit();

  // SIGTERM and SIGINT are taken by one thread, which tells the loop; no
  // other thread ever sees them.
  sigset_t stopSignals;
  // A new thread inherits the signal mask of the one that makes it, so the two signals must be
  // blocked before the pool and the stopper are created. A thread with them unblocked could take
  // SIGTERM with its default action and end the process without draining.
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a connection the client has closed then fails with EPIPE instead of killing the
  // whole process.
  signal(SIGPIPE, SIG_IGN);

  // A socket systemd made and passed (the unit's .socket) takes the place
  // of --listen.
  std::unique_ptr<wmserver::Listener> listener;
  // Three outcomes: a descriptor of 0 or more is adopted, a negative one with an error text ends
  // the program, and a negative one without text means no socket was passed, so --listen is
  // opened.
  if (const int passed = wmserver::passedListener(error); passed >= 0) {
    listener = wmserver::Listener::adopt(passed);
  } else if (!error.empty()) {
    std::cerr << "wmfilter-server: " << error << "\n";
    return 1;
  } else {
    // The cap also keeps the cast to int in range: a --waiting of 1024 stays 1024, while 100000
    // becomes 65535.
    const int backlog = static_cast<int>(std::min<size_t>(s.waiting, 65535));
    listener = wmserver::Listener::open(host, port, backlog, error);
    if (listener == nullptr) {
      std::cerr << "wmfilter-server: cannot listen on " << s.listen << ": " << error << "\n";
      return 1;
    }
  }

  // The loop is given the settings, listener, service and pool, so it is declared after them and
  // destroyed before them.
  wmserver::TikaService service(*lib, upstream ? &*upstream : nullptr);
  wmserver::WorkerPool pool(s.threads);
  wmserver::EventLoop loop(s, *listener, service, pool);
  // sigwait needs the signals blocked, as they are above. The thread takes one signal and ends, so
  // a second SIGTERM stays blocked and does not shorten the grace period.
  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    loop.requestStop();
  });
  // Detached because the thread may sit in sigwait for good, and a joinable std::thread that is
  // destroyed terminates the program.
  stopper.detach();

  wmserver::logLine("wmfilter-server: listening on " + listener->address() + "\n");
  if (upstream)
    wmserver::logLine("wmfilter-server: passing on what it does not serve to " + s.forward + "\n");
  // Holds the main thread until the server stops; false means connections were still open when the
  // stop timeout ran out.
  const bool drained = loop.run();
  if (!drained) {
    // The grace ran out: what is still being written is cut, and the
    // process ends without waiting for it.
    wmserver::logLine("wmfilter-server: stopped after " + std::to_string(s.stopTimeout) + " s with " +
                      std::to_string(loop.openConnections()) + " connections still open\n");
    // _exit runs no destructors, so the pool and the loop are not torn down under threads that may
    // still be using them.
    _exit(0);
  }
  pool.stop();
  // Even a drained loop may have cut answers short. The count is only logged and does not change
  // the exit status.
  const size_t cut = loop.cutAtStop();
  wmserver::logLine(cut == 0 ? std::string("wmfilter-server: stopped\n")
                             : "wmfilter-server: stopped; " + std::to_string(cut) +
                                   " answers cut at the timeout\n");
  return 0;
}
