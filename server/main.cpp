// wmfilter-server: WordMARC text and metadata over HTTP, with the request
// and response shapes of the Tika server's API, so that search and document
// pipelines that already speak to such a server take WordMARC files by URL.
#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "server/extraction.h"
#include "server/upload.h"

namespace {

using wmserver::Content;
using wmserver::Extraction;
using Json = nlohmann::ordered_json;

struct Settings {
  std::string listen = "127.0.0.1:9998";
  size_t threads = std::thread::hardware_concurrency() > 0 ? std::thread::hardware_concurrency() : 4;
  size_t maxBody = size_t{1} << 30;
  size_t inMemory = size_t{8} << 20;
  size_t waiting = 64;
  int idleTimeout = 10;     // seconds a connection may send nothing
  int requestTimeout = 60;  // seconds a whole request body may take
  std::string filter;
};

// A pool of workers with a bounded queue: when it is full, the listener
// waits before accepting more, so further connections wait in the kernel's
// backlog rather than in memory.
class BoundedPool : public httplib::TaskQueue {
 public:
  BoundedPool(size_t threads, size_t waiting) : waiting_(waiting) {
    for (size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
  }
  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return jobs_.size() < waiting_ || stopping_; });
    jobs_.push_back(std::move(fn));
    ready_.notify_one();
  }
  // Connections accepted and not yet taken by a worker.
  size_t queued() {
    std::lock_guard lock(mutex_);
    return jobs_.size();
  }
  // Runs what is queued, then ends the workers.
  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        room_.notify_one();
      }
      job();
    }
  }

  size_t waiting_;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
};

// Set by a handler whose request broke a limit: the logger, which runs once
// the answer is written, then ends the connection.
thread_local bool cutAfterReply = false;

// Cuts the connection to a client off. A handler is given no socket, so the
// socket is found among the open ones by its peer's address; only a client
// that broke a limit pays for the search.
void cutOff(const std::string& addr, int port) {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return;
  while (const dirent* e = readdir(fds)) {
    const int fd = std::atoi(e->d_name);
    if (fd <= 2) continue;
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) continue;
    char text[INET6_ADDRSTRLEN] = {};
    int peerPort = -1;
    if (peer.ss_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
      inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      peerPort = ntohs(in->sin_port);
    } else if (peer.ss_family == AF_INET6) {
      const auto* in = reinterpret_cast<const sockaddr_in6*>(&peer);
      inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
      peerPort = ntohs(in->sin6_port);
    }
    if (peerPort == port && addr == text) shutdown(fd, SHUT_RDWR);
  }
  closedir(fds);
}

// The media types an Accept header names, without parameters.
std::vector<std::string> acceptedTypes(const httplib::Request& req) {
  std::vector<std::string> types;
  const std::string accept = req.get_header_value("Accept");
  size_t at = 0;
  while (at <= accept.size()) {
    size_t end = accept.find(',', at);
    if (end == std::string::npos) end = accept.size();
    std::string t = accept.substr(at, end - at);
    if (const size_t semi = t.find(';'); semi != std::string::npos) t.resize(semi);
    const size_t first = t.find_first_not_of(" \t");
    const size_t last = t.find_last_not_of(" \t");
    if (first != std::string::npos) types.push_back(t.substr(first, last - first + 1));
    at = end + 1;
  }
  return types;
}

// The first of `offered` the client accepts ("" when none): no Accept, or
// */*, takes the first offered.
std::string negotiate(const httplib::Request& req, const std::vector<std::string>& offered) {
  const std::vector<std::string> types = acceptedTypes(req);
  if (types.empty()) return offered.front();
  for (const std::string& t : types) {
    if (t == "*/*") return offered.front();
    for (const std::string& o : offered) {
      if (t == o) return o;
      if (t.size() > 2 && t.compare(t.size() - 2, 2, "/*") == 0 &&
          o.compare(0, t.size() - 1, t, 0, t.size() - 1) == 0)
        return o;
    }
  }
  return {};
}

Json metadataJson(const wmserver::Metadata& meta) {
  Json j = Json::object();
  for (const auto& [key, value] : meta.fields) {
    if (key == "X-TIKA:Parsed-By")
      j[key] = Json::array({value});
    else
      j[key] = value;
  }
  return j;
}

std::string csvField(const std::string& s) {
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string metadataCsv(const wmserver::Metadata& meta) {
  std::string out;
  for (const auto& [key, value] : meta.fields) out += csvField(key) + "," + csvField(value) + "\n";
  return out;
}

// What each endpoint answers, from the file and the request.
enum class Reply {
  tikaByAccept,
  tikaJsonText,
  tikaJsonHtml,
  meta,
  metaKey,
  rmetaXml,
  rmetaText,
  rmetaHtml,
  rmetaNone
};

class Service {
 public:
  Service(const wmhost::FilterLibrary& lib, const Settings& settings) : lib_(lib), settings_(settings) {}

  void install(httplib::Server& svr) {
    svr.Get("/version", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("wmfilter-server " WMF_VERSION "\n", "text/plain");
    });
    svr.Get("/tika", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("This is wmfilter-server, speaking the Tika server's API. Please PUT\n", "text/plain");
    });
    svr.Get("/health",
            [](const httplib::Request&, httplib::Response& res) { res.set_content("OK\n", "text/plain"); });
    svr.Put("/detect/stream", [this](const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& reader) { detect(req, res, reader); });

    // PUT takes the file as the body; POST takes a form's part upload-file.
    struct Route {
      const char* path;
      Reply reply;
      bool form;
    };
    const Route routes[] = {
        {"/tika", Reply::tikaByAccept, false},        {"/tika/text", Reply::tikaJsonText, false},
        {"/tika/html", Reply::tikaJsonHtml, false},   {"/meta", Reply::meta, false},
        {R"(/meta/([^/]+))", Reply::metaKey, false},  {"/rmeta", Reply::rmetaXml, false},
        {"/rmeta/xml", Reply::rmetaXml, false},       {"/rmeta/text", Reply::rmetaText, false},
        {"/rmeta/html", Reply::rmetaHtml, false},     {"/rmeta/ignore", Reply::rmetaNone, false},
        {"/tika/form", Reply::tikaByAccept, true},    {"/tika/form/text", Reply::tikaJsonText, true},
        {"/rmeta/form", Reply::rmetaXml, true},       {"/rmeta/form/text", Reply::rmetaText, true},
        {"/rmeta/form/html", Reply::rmetaHtml, true}, {"/meta/form", Reply::meta, true},
    };
    for (const Route& route : routes) {
      const Reply r = route.reply;
      const bool form = route.form;
      auto handler = [this, r, form](const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& reader) {
        handle(req, res, reader, r, form);
      };
      if (form)
        svr.Post(route.path, handler);
      else
        svr.Put(route.path, handler);
    }
  }

 private:
  // Reads the body (or, for a form, its part upload-file) into `upload`;
  // false with the response set when it cannot.
  bool receive(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
               bool form, wmserver::Upload& upload, std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(settings_.requestTimeout);
    bool late = false, large = false;
    if (const std::string length = req.get_header_value("Content-Length"); !length.empty()) {
      if (length.find_first_not_of("0123456789") != std::string::npos || length.size() > 19 ||
          std::stoull(length) > settings_.maxBody) {
        res.status = length.find_first_not_of("0123456789") == std::string::npos ? 413 : 400;
        cutAfterReply = true;
        return false;
      }
    }
    auto take = [&](const char* data, size_t size) {
      if (std::chrono::steady_clock::now() > deadline) {
        late = true;
        return false;
      }
      // A chunked or compressed body is counted as it comes.
      if (upload.size() + size > settings_.maxBody) {
        large = true;
        return false;
      }
      return upload.append(data, size);
    };
    bool ok = true;
    if (form) {
      if (!req.is_multipart_form_data()) {
        res.status = 400;
        return false;
      }
      bool inFile = false, found = false;
      ok = reader(
          [&](const httplib::MultipartFormData& part) {
            inFile = part.name == "upload-file" && !found;
            if (inFile) {
              found = true;
              name = part.filename;
            }
            return true;
          },
          [&](const char* data, size_t size) { return !inFile || take(data, size); });
      if (ok && !found) {
        res.status = 400;
        return false;
      }
    } else {
      name = wmserver::fileNameOf(req.get_header_value("Content-Disposition"));
      ok = reader(take);
    }
    if (late || large) {
      // The rest of such a body is never read: the connection ends once
      // the answer is out.
      res.status = late ? 408 : 413;
      cutAfterReply = true;
      return false;
    }
    if (!ok || !upload.error().empty()) {
      res.status = upload.error().empty() ? 400 : 500;
      return false;
    }
    return true;
  }

  void detect(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    wmserver::Upload upload(settings_.inMemory);
    std::string name;
    if (!receive(req, res, reader, false, upload, name)) return;
    res.set_content(wmserver::detectType(upload), "text/plain");
  }

  void handle(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
              Reply reply, bool form) {
    // What the client accepts is settled before the body is read.
    std::string type;
    switch (reply) {
      case Reply::tikaByAccept:
        type = negotiate(req, {"text/plain", "text/html", "application/xhtml+xml", "application/json"});
        break;
      case Reply::meta:
      case Reply::metaKey: type = negotiate(req, {"text/csv", "text/plain", "application/json"}); break;
      default: type = negotiate(req, {"application/json"}); break;
    }
    if (type.empty()) {
      res.status = 406;
      return;
    }
    Content content = Content::none;  // what goes into the answer
    switch (reply) {
      case Reply::tikaByAccept: content = type == "text/plain" ? Content::text : Content::html; break;
      case Reply::tikaJsonText:
      case Reply::rmetaText: content = Content::text; break;
      case Reply::tikaJsonHtml:
      case Reply::rmetaXml:
      case Reply::rmetaHtml: content = Content::html; break;
      default: break;
    }

    auto upload = std::make_shared<wmserver::Upload>(settings_.inMemory);
    std::string name;
    if (!receive(req, res, reader, form, *upload, name)) return;
    const Extraction e = wmserver::extract(lib_, *upload, name);
    // Not a document this server reads: 422 and nothing else, for clients
    // that read any body of an error as JSON.
    if (!e.isDocument || !e.failure.empty()) {
      res.status = 422;
      return;
    }

    switch (reply) {
      case Reply::tikaByAccept:
        if (type == "application/json")
          stream(res, upload, content, name, "application/json", metadataJson(e.meta), "");
        else
          stream(res, upload, content, name, type + "; charset=UTF-8", nullptr, "");
        return;
      case Reply::tikaJsonText:
      case Reply::tikaJsonHtml:
        stream(res, upload, content, name, "application/json", metadataJson(e.meta), "");
        return;
      case Reply::meta:
        if (type == "application/json")
          res.set_content(metadataJson(e.meta).dump(), "application/json");
        else
          res.set_content(metadataCsv(e.meta), "text/csv");
        return;
      case Reply::metaKey: {
        const std::string key = req.matches[1];
        const std::string* value = e.meta.find(key);
        if (value == nullptr) {
          res.status = 404;
          return;
        }
        wmserver::Metadata one;
        one.add(key, *value);
        if (type == "application/json")
          res.set_content(metadataJson(one).dump(), "application/json");
        else
          res.set_content(metadataCsv(one), "text/csv");
        return;
      }
      case Reply::rmetaXml:
      case Reply::rmetaText:
      case Reply::rmetaHtml:
        stream(res, upload, content, name, "application/json", metadataJson(e.meta), "[");
        return;
      case Reply::rmetaNone:
        res.set_content(Json::array({metadataJson(e.meta)}).dump(), "application/json");
        return;
    }
  }

  // The answer is written as the document is read, never held whole: the
  // content alone, or inside the metadata object as X-TIKA:content (and an
  // array around it when `open` is "[").
  void stream(httplib::Response& res, std::shared_ptr<wmserver::Upload> upload, Content content,
              const std::string& name, const std::string& type, const Json& meta, const char* open) {
    std::string head, tail;
    if (!meta.is_null()) {
      head = meta.dump();
      head.pop_back();  // the object's closing brace
      head = open + head + ",\"X-TIKA:content\":\"";
      tail = std::string("\"}") + (*open == '[' ? "]" : "");
    }
    const wmhost::FilterLibrary& lib = lib_;
    res.set_chunked_content_provider(
        type, [&lib, upload, content, name, head, tail](size_t, httplib::DataSink& sink) {
          if (head.empty()) {
            wmserver::writeContent(lib, *upload, content, name, sink.os);
          } else {
            sink.os << head;
            wmserver::JsonStringStream escaped(sink.os);
            wmserver::writeContent(lib, *upload, content, name, escaped);
            escaped.flush();
            sink.os << tail;
          }
          sink.os.flush();
          sink.done();
          return true;
        });
  }

  const wmhost::FilterLibrary& lib_;
  const Settings& settings_;
};

// When each request started, for its log line.
thread_local std::chrono::steady_clock::time_point requestStart;

std::atomic<httplib::Server*> running{nullptr};
std::atomic<BoundedPool*> pool{nullptr};

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  CLI::App app{"wmfilter-server: WordMARC text and metadata over HTTP, in the Tika server's API"};
  app.add_option("--listen", s.listen, "ADDR:PORT to listen on (default 127.0.0.1:9998)");
  app.add_option("--threads", s.threads, "requests served at once (default: the processors)")
      ->check(CLI::PositiveNumber);
  app.add_option("--max-body", s.maxBody, "largest request body in bytes; larger ones get 413")
      ->check(CLI::PositiveNumber);
  app.add_option("--in-memory", s.inMemory, "bytes of a body kept in memory before it is spooled to a file");
  app.add_option("--waiting", s.waiting, "connections waiting for a thread before the listener waits too")
      ->check(CLI::PositiveNumber);
  app.add_option("--timeout", s.idleTimeout, "seconds a connection may send or take nothing")
      ->check(CLI::PositiveNumber);
  app.add_option("--request-timeout", s.requestTimeout, "seconds a whole request body may take")
      ->check(CLI::PositiveNumber);
  app.add_option("--filter", s.filter, "the libwmfilter.so to load");
  app.set_version_flag("--version", "wmfilter-server " WMF_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  const size_t colon = s.listen.rfind(':');
  int port = -1;
  std::string host = colon == std::string::npos ? s.listen : s.listen.substr(0, colon);
  if (colon != std::string::npos) {
    try {
      port = std::stoi(s.listen.substr(colon + 1));
    } catch (const std::exception&) {
      port = -1;
    }
  }
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (port < 0 || port > 65535 || host.empty()) {
    std::cerr << "wmfilter-server: --listen " << s.listen << " is not ADDR:PORT\n";
    return 2;
  }

  std::string error;
  const auto lib = wmhost::FilterLibrary::loadDefault(s.filter, error);
  if (lib == nullptr) {
    std::cerr << "wmfilter-server: " << error << "\n";
    return 1;
  }

  // SIGTERM and SIGINT are taken by one thread, which stops the listener;
  // the requests in flight finish before the process ends.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  httplib::Server svr;
  const size_t threads = s.threads, waiting = s.waiting;
  svr.new_task_queue = [threads, waiting] {
    auto* p = new BoundedPool(threads, waiting);
    pool = p;
    return p;
  };
  svr.set_payload_max_length(s.maxBody);
  svr.set_read_timeout(s.idleTimeout, 0);
  svr.set_write_timeout(s.idleTimeout, 0);
  svr.set_keep_alive_timeout(5);
  svr.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    requestStart = std::chrono::steady_clock::now();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  svr.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - requestStart)
            .count();
    std::fprintf(stderr, "%s %s %d %zu %lldms\n", req.method.c_str(), req.path.c_str(), res.status,
                 res.body.size(), static_cast<long long>(ms));
    if (cutAfterReply) {
      cutAfterReply = false;
      cutOff(req.remote_addr, req.remote_port);
    }
  });
  svr.set_error_handler([](const httplib::Request&, httplib::Response& res) { res.body.clear(); });

  Service service(*lib, s);
  service.install(svr);

  if (!svr.bind_to_port(host.c_str(), port)) {
    std::cerr << "wmfilter-server: cannot listen on " << s.listen << "\n";
    return 1;
  }
  running = &svr;
  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    // Connections already taken are served first: the listener stops once
    // every one of them has a worker (within half a minute).
    for (int i = 0; i < 1500 && pool.load() != nullptr && pool.load()->queued() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (httplib::Server* r = running.load()) r->stop();
  });
  std::fprintf(stderr, "wmfilter-server: listening on %s\n", s.listen.c_str());
  const bool listened = svr.listen_after_bind();
  running = nullptr;
  // The stopper still waits when the listener ended by itself.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  std::fprintf(stderr, "wmfilter-server: stopped\n");
  return listened ? 0 : 1;
}
