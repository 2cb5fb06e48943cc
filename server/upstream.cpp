/*
 * Passes a request on to one other HTTP server over a new connection, and relays the answer as it
 * arrives. An Exchange carries the socket, the bytes read but not yet used and the reason of a
 * failure through the steps: send, readAnswerHead, then readAnswerBody, which begins with what the
 * head's reads left over. The steps return false on failure, and the caller logs the reason and
 * turns it into a status. Connections are not reused; both kinds of request ask the upstream to
 * close.
 */
#include "server/upstream.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "host/tool_io/long_path.h"
#include "server/access_log.h"
#include "server/chunked_decoder.h"
#include "server/socket_io.h"

namespace wmserver {
namespace {

// In bytes: 65536 for an answer's head, 16777216 for a body fetched by get, and 262144 for each
// block of the request's body.
constexpr size_t kMostHead = size_t{64} << 10;
constexpr size_t kMostFetched = size_t{16} << 20;
constexpr size_t kBlock = size_t{256} << 10;
// The fields of one connection, never passed on (RFC 9110, 7.6.1).
constexpr const char* kHopByHop[] = {
    "Connection", "Keep-Alive",        "Proxy-Connection", "Proxy-Authenticate", "Proxy-Authorization", "TE",
    "Trailer",    "Transfer-Encoding", "Upgrade"};

enum class Failure { none, unreachable, timeout, closed, malformed };

// Besides the fixed names, a field is dropped when a Connection field of the same message names
// it: Connection: X-Trace keeps X-Trace back too. That is why all the fields are needed to judge
// one.
bool hopByHop(const std::string& name, const Fields& all) {
  for (const char* h : kHopByHop)
    if (equalsIgnoringCase(name, h)) return true;
  for (const auto& [k, v] : all)
    if (equalsIgnoringCase(k, "Connection"))
      for (const std::string& named : listElements(v))
        if (equalsIgnoringCase(named, name)) return true;
  return false;
}

bool named(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (equalsIgnoringCase(name, n)) return true;
  return false;
}

// The target as the upstream is to read it: a client's absolute form names
// this server, never another.
std::string originForm(const std::string& target) {
  if (target.empty() || target.front() == '/') return target;
  // Cuts off the scheme and the authority. A target that ends in host/tika?x keeps /tika?x, one
  // that ends in host?x becomes /?x, and one with nothing after the host becomes a single slash.
  const size_t authority = target.find("//");
  const size_t path =
      authority == std::string::npos ? std::string::npos : target.find_first_of("/?", authority + 2);
  if (path == std::string::npos) return "/";
  return target[path] == '?' ? "/" + target.substr(path) : target.substr(path);
}

struct AnswerHead {
  int status = 0;
  Fields fields;
  bool chunked = false;
  std::optional<uint64_t> length;
  bool bodiless = false;
};

// What one exchange with the upstream holds: its socket and the bytes read
// past the answer's head.
struct Exchange {
  wmhost::OwnedFd fd;
  std::string in;
  Failure failure = Failure::none;
  std::string why;  // for the log

  bool fail(Failure f, std::string reason) {
    failure = f;
    why = std::move(reason);
    return false;
  }
};

// Reads bytes into in: false (and why) at an end, an error or a timeout.
bool readMore(Exchange& x, int timeout) {
  char block[16 << 10];
  const long n = recvWithin(x.fd.get(), block, sizeof block, timeout);
  if (n == kTimedOut) return x.fail(Failure::timeout, "no answer in time");
  if (n == 0) return x.fail(Failure::closed, "it closed the connection");
  if (n < 0) return x.fail(Failure::malformed, "cannot read its answer");
  x.in.append(block, static_cast<size_t>(n));
  return true;
}

// One answer head; 1xx answers before it are skipped.
bool readAnswerHead(Exchange& x, int timeout, bool toHead, AnswerHead& a) {
  for (;;) {
    size_t end;
    // The size is tested before another read, so in can grow to the head's limit and one block
    // more, 65536 + 16384 = 81920 bytes.
    while ((end = headEnd(x.in)) == std::string::npos) {
      if (x.in.size() > kMostHead) return x.fail(Failure::malformed, "its answer's head is too large");
      if (!readMore(x, timeout)) return false;
    }
    std::vector<std::string_view> lines;
    const std::string_view head = std::string_view(x.in).substr(0, end);
    // Started afresh for each head, so that the fields of a skipped 1xx answer do not mix with the
    // final one's.
    a = AnswerHead{};
    const std::string_view line = head.substr(0, head.find_first_of("\r\n"));
    if (!splitHeadLines(head, lines) || line.size() < 12 || line.substr(0, 7) != "HTTP/1." ||
        line[8] != ' ' || line.find_first_not_of("0123456789", 9) != 12 ||
        (line.size() > 12 && line[12] != ' ') || !parseFieldLines(lines, a.fields))
      return x.fail(Failure::malformed, "its answer is not HTTP/1.1");
    a.status = std::stoi(std::string(line.substr(9, 3)));
    // Only the head goes; what follows it is the next head after a 1xx, or the start of the body.
    x.in.erase(0, end);
    if (a.status == 101 || a.status < 100) return x.fail(Failure::malformed, "it switched protocols");
    if (a.status >= 200) break;
  }
  // A transfer coding frames the body whatever a length says; the last one
  // chunked, or the connection's end.
  bool coded = false;
  // The last field seen decides, and within it the last coding. With a coding that does not end in
  // chunked, neither chunked nor length is set, and the body runs to the connection's end.
  for (const auto& [k, v] : a.fields) {
    if (!equalsIgnoringCase(k, "Transfer-Encoding")) continue;
    const std::vector<std::string> codings = listElements(v);
    coded = true;
    a.chunked = !codings.empty() && equalsIgnoringCase(codings.back(), "chunked");
  }
  for (const auto& [k, v] : a.fields) {
    if (coded || !equalsIgnoringCase(k, "Content-Length")) continue;
    if (v.empty() || v.size() > 18 || v.find_first_not_of("0123456789") != std::string::npos)
      return x.fail(Failure::malformed, "its answer's length is not a number");
    const uint64_t length = std::stoull(v);
    // The same length given twice is accepted; two different ones would leave the body's end open
    // to doubt.
    if (a.length && *a.length != length) return x.fail(Failure::malformed, "its answer has two lengths");
    a.length = length;
  }
  a.bodiless = toHead || a.status == 204 || a.status == 304;
  return true;
}

// The answer's body, as it comes, to `sink`: false when it did not end as
// its framing says.
bool readAnswerBody(Exchange& x, int timeout, const AnswerHead& a,
                    const std::function<void(const char*, size_t)>& sink) {
  if (a.bodiless) return true;
  if (a.chunked) {
    ChunkedDecoder chunks({100, size_t{32} << 10}, [&](const char* d, size_t n) {
      sink(d, n);
      return 0;
    });
    for (;;) {
      size_t used = 0;
      // The decoder is fed before the first read, as the chunks may have arrived with the head. It
      // reports how many bytes it used, and the rest stay in front of the next block.
      if (chunks.feed(x.in.data(), x.in.size(), used) != 0)
        return x.fail(Failure::malformed, "broken chunks");
      x.in.erase(0, used);
      if (chunks.done()) return true;
      if (!readMore(x, timeout)) return false;
    }
  }
  // Without a length the count starts at the largest value, so only the connection's end stops the
  // loop. With a length of 10 and 4 bytes already there, 4 go to the sink and 6 are left; bytes
  // past the length are dropped.
  uint64_t left = a.length.value_or(UINT64_MAX);
  for (;;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, x.in.size()));
    sink(x.in.data(), n);
    left -= n;
    x.in.clear();
    if (left == 0) return true;
    // Without a length, the connection's end is the body's.
    if (!readMore(x, timeout)) return !a.length && x.failure == Failure::closed;
  }
}

bool sendBody(Exchange& x, const Upload& upload, int timeout) {
  std::vector<char> block(kBlock);
  for (uint64_t at = 0; at < upload.bodySize();) {
    const int64_t n = upload.readBody(at, block.data(), block.size());
    // A count of 0 before the body's end is a failure too: at would not move, and the loop would
    // never finish.
    if (n <= 0) return x.fail(Failure::unreachable, "cannot read the request's spool");
    if (!sendAll(x.fd.get(), std::string_view(block.data(), static_cast<size_t>(n)), timeout))
      return x.fail(Failure::unreachable, "it stopped taking the request");
    at += static_cast<uint64_t>(n);
  }
  return true;
}

// Connects and sends a request: its head, then its body if any.
bool send(Exchange& x, const ForwardTarget& t, int timeout, const std::string& head, const Upload* body) {
  std::string error;
  x.fd = wmhost::OwnedFd(connectTo(t, timeout, error));
  if (x.fd.get() < 0) return x.fail(Failure::unreachable, error);
  if (!sendAll(x.fd.get(), head, timeout))
    return x.fail(Failure::unreachable, "it stopped taking the request");
  return body == nullptr || sendBody(x, *body, timeout);
}

void logFailure(const ForwardTarget& t, const std::string& target, const Exchange& x) {
  logLine("wmfilter-server: forwarding " + escapeForLog(target) + " to " + t.authority + ": " + x.why + "\n");
}

int statusFor(Failure f) { return f == Failure::timeout ? 504 : 502; }

}  // namespace

Upstream::Upstream(ForwardTarget target, int timeoutSeconds)
    : target_(std::move(target)), timeout_(timeoutSeconds) {
  std::random_device random;
  char token[16];
  // Eight hexadecimal digits, drawn once for each Upstream, tell this server's Via entry from that
  // of another one running the same program.
  std::snprintf(token, sizeof token, "%08x", random());
  via_ = std::string("1.1 wmfilter-server (") + token + ")";
}

void Upstream::forward(const Request& r, Response& res) const {
  const RequestHead& h = r.head;
  // Meeting its own entry means the request has been here before. It is answered with 508, since
  // sending it on would make it go round again.
  for (const auto& [k, v] : h.fields)
    if (equalsIgnoringCase(k, "Via") && v.find(via_) != std::string::npos) {
      logLine("wmfilter-server: forwarding " + escapeForLog(h.target) + " to " + target_.authority +
              ": it came back; --forward must name another server\n");
      res.send(508);
      return;
    }
  std::string head =
      h.method + " " + originForm(h.target) + " HTTP/1.1\r\nHost: " + target_.authority + "\r\n";
  const bool decoded = !h.contentCodings.empty() && r.upload != nullptr;
  for (const auto& [k, v] : h.fields) {
    // Host and Content-Length are written anew for the upstream. Expect is held back because the
    // body is sent right after the head, with no wait for an interim answer.
    if (hopByHop(k, h.fields) || named(k, {"Host", "Content-Length", "Expect"})) continue;
    // The upstream would fetch a URL the client names.
    if (equalsIgnoringCase(k, "fileUrl")) continue;
    // The body goes on as this server decoded it.
    if (decoded && equalsIgnoringCase(k, "Content-Encoding")) continue;
    head += k + ": " + v + "\r\n";
  }
  head += "Via: " + via_ + "\r\n";
  // The length is that of the stored body, whatever framing the client used, so a chunked request
  // goes on with a plain length. A request that announced a body but has no upload gets an
  // explicit 0.
  if (r.upload != nullptr)
    head += "Content-Length: " + std::to_string(r.upload->bodySize()) + "\r\n";
  else if (h.framing != Framing::none)
    head += "Content-Length: 0\r\n";
  head += "Connection: close\r\n\r\n";

  Exchange x;
  const bool sent = send(x, target_, timeout_, head, r.upload.get());
  // An upstream that refused the body early may still have answered.
  AnswerHead a;
  // Only a failed connect ends the attempt at once. After a send that broke off, the answer is
  // read all the same, and if none comes the reading's failure replaces the sending's in the log
  // and in the status.
  if ((!sent && x.fd.get() < 0) || !readAnswerHead(x, timeout_, h.method == "HEAD", a)) {
    logFailure(target_, h.target, x);
    res.send(statusFor(x.failure));
    return;
  }
  Fields passed;
  // The length is handed to relay as a value of its own, so its field is not copied along with the
  // others.
  for (const auto& [k, v] : a.fields)
    if (!hopByHop(k, a.fields) && !named(k, {"Content-Length", "Date"})) passed.emplace_back(k, v);
  std::ostream& out = res.relay(a.status, passed, a.chunked ? std::nullopt : a.length, a.bodiless);
  if (!readAnswerBody(x, timeout_, a,
                      [&out](const char* d, size_t n) { out.write(d, static_cast<std::streamsize>(n)); })) {
    logFailure(target_, h.target, x);
    // The answer's head has been given to relay by now, so a body that breaks off is reported
    // through fail and not as a new answer.
    res.fail(statusFor(x.failure));
  }
}

Upstream::Fetched Upstream::get(const std::string& path, const std::string& accept) const {
  const std::string head = "GET " + path + " HTTP/1.1\r\nHost: " + target_.authority +
                           "\r\nAccept: " + accept + "\r\nVia: " + via_ + "\r\nConnection: close\r\n\r\n";
  Exchange x;
  AnswerHead a;
  Fetched f;
  bool tooLong = false;
  if (send(x, target_, timeout_, head, nullptr) && readAnswerHead(x, timeout_, false, a) &&
      readAnswerBody(x, timeout_, a,
                     [&](const char* d, size_t n) {
                       // Once set, the flag stays set: a later, smaller block might fit again and
                       // would leave a gap in the body. The rest of the answer is still read but
                       // not kept.
                       tooLong = tooLong || f.body.size() + n > kMostFetched;
                       if (!tooLong) f.body.append(d, n);
                     }) &&
      !tooLong) {
    f.status = a.status;
    return f;
  }
  // The exchange itself may have ended well in this case, so the reason for the log is set here.
  if (tooLong) x.why = "its answer is too large";
  logFailure(target_, path, x);
  return {};
}

}  // namespace wmserver
