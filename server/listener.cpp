/*
 * Holds the listening socket and asks the kernel for its address. open and adopt both end in a
 * Listener that owns the descriptor until close or destruction; port and address need it still
 * open. splitListenAddress works on text alone.
 */
#include "server/listener.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "server/socket_io.h"

namespace wmserver {
bool splitListenAddress(const std::string& text, std::string& host, int& port) {
  const size_t colon = text.rfind(':');
  // One to five characters may follow the colon, which keeps stoi in range: in "h:123456" the
  // colon is at 1 and the size is 8, so 7 < 8 refuses it.
  if (colon == std::string::npos || colon + 1 == text.size() || colon + 6 < text.size()) return false;
  const std::string digits = text.substr(colon + 1);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
  port = std::stoi(digits);
  host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // By now host and port are already written, even when this returns false, as for port 70000.
  return port <= 65535 && !host.empty();
}

std::unique_ptr<Listener> Listener::open(const std::string& host, int port, int backlog, std::string& error) {
  const int fd = socketForAddress(
      host, port, true,
      [backlog](int s, const addrinfo& a) {
        // A restart may bind while the last run's connections linger in
        // TIME_WAIT; on Linux this never lets two listeners share the port.
        const int one = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Keeps an IPv6 socket to IPv6, whatever the system's default is.
        if (a.ai_family == AF_INET6) setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        return ::bind(s, a.ai_addr, a.ai_addrlen) == 0 && ::listen(s, backlog) == 0 ? 0 : errno;
      },
      error);
  return fd < 0 ? nullptr : std::unique_ptr<Listener>(new Listener(fd));
}

std::unique_ptr<Listener> Listener::adopt(int fd) {
  // An adopted descriptor comes with the flags its maker chose. It must not block in accept, and
  // close-on-exec keeps it out of programs started later.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return std::unique_ptr<Listener>(new Listener(fd));
}

Listener::~Listener() { close(); }

int Listener::port() const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_port);
  return -1;
}

std::string Listener::address() const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "?";
  const std::string host = addressText(addr);
  const std::string shown = addr.ss_family == AF_INET6 ? "[" + host + "]" : host;
  return shown + ":" + std::to_string(port());
}

void Listener::close() {
  if (fd_ >= 0) ::close(fd_);
  // The destructor calls close again; -1 keeps it from closing a number the kernel may have given
  // out anew.
  fd_ = -1;
}

}  // namespace wmserver
