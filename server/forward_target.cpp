/*
 * Checks the forward URL and opens sockets to the target it names. parseForwardUrl takes the text
 * whole or not at all, and connectTo hands socketForAddress a callback that makes one bounded
 * attempt on a socket and address.
 */
#include "server/forward_target.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>

#include "server/socket_io.h"

namespace wmserver {
namespace {

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.'; }

// A connect that waits at most `timeoutSeconds`: 0, or the error.
int connectWithin(int fd, const addrinfo& a, int timeoutSeconds) {
  if (::connect(fd, a.ai_addr, a.ai_addrlen) == 0) return 0;
  // On a non-blocking socket EINPROGRESS means the attempt is still under way; any other error is
  // final.
  if (errno != EINPROGRESS) return errno;
  pollfd p{fd, POLLOUT, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeoutSeconds * 1000);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return ETIMEDOUT;
  if (r < 0) return errno;
  // Being writable only says that the attempt is over; SO_ERROR tells whether it succeeded (0) or
  // why it failed.
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

}  // namespace

std::optional<ForwardTarget> parseForwardUrl(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (url.size() <= kScheme.size()) return std::nullopt;
  for (size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return std::nullopt;
  std::string_view rest = url.substr(kScheme.size());
  // Only one slash comes off: "h:80//" leaves the port "80/", which the digit check refuses.
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  ForwardTarget t;
  std::string_view port;
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
      return std::nullopt;
    t.host = rest.substr(1, close - 1);
    port = rest.substr(close + 2);
    if (t.host.empty() || t.host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos)
      return std::nullopt;
    t.authority = "[" + t.host + "]";
  } else {
    // The last colon splits, so an IPv6 address without brackets, "::1:80", gives the host "::1",
    // whose colons isNameChar refuses.
    const size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    t.host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    for (const char c : t.host)
      if (!isNameChar(c)) return std::nullopt;
    t.authority = t.host;
  }
  // Five digits at most keep stoi from overflowing; 99999 still passes here and fails the range
  // check.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  t.port = std::stoi(std::string(port));
  if (t.port < 1 || t.port > 65535) return std::nullopt;
  // Written from the number, so a port given as "0080" appears as 80.
  t.authority += ":" + std::to_string(t.port);
  return t;
}

int connectTo(const ForwardTarget& target, int timeoutSeconds, std::string& error) {
  const int fd = socketForAddress(
      target.host, target.port, false,
      [timeoutSeconds](int s, const addrinfo& a) { return connectWithin(s, a, timeoutSeconds); }, error);
  if (fd >= 0) {
    const int one = 1;
    // Small writes go out at once instead of waiting for earlier ones to be acknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

}  // namespace wmserver
