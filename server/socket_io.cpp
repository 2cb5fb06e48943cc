/*
 * Socket helpers that make a non-blocking descriptor behave like a blocking one with a time limit:
 * each call is tried first, and poll waits only when the kernel says it would block. The rest
 * opens sockets by host and port and puts errors and addresses into words.
 */
#include "server/socket_io.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace wmserver {

bool sendAll(int fd, std::string_view data, int idleSeconds) {
  while (!data.empty()) {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // by default ends the process.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      // The limit is for one wait, not the whole transfer: with 10 seconds, a client that takes a
      // little every 9 is never dropped.
      const int r = ::poll(&p, 1, idleSeconds * 1000);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0 || (p.revents & (POLLERR | POLLHUP)) != 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

long recvWithin(int fd, char* dest, size_t size, int idleSeconds) {
  for (;;) {
    const ssize_t n = ::recv(fd, dest, size, 0);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    pollfd p{fd, POLLIN, 0};
    // revents is not looked at: after a hangup or error, the next recv gives the remaining bytes,
    // the end or the errno.
    const int r = ::poll(&p, 1, idleSeconds * 1000);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return kTimedOut;
    if (r < 0) return -1;
  }
}

int socketForAddress(const std::string& host, int port, bool passive,
                     const std::function<int(int fd, const addrinfo& address)>& use, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    error = "no such address";
    return -1;
  }
  int lastError = EADDRNOTAVAIL;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    // Already non-blocking when `use` gets it, so a connect there may answer EINPROGRESS, which
    // `use` has to wait out itself.
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    // A refused socket is closed here, so `use` must not close it. One it takes belongs to the
    // caller, but the address is freed before returning.
    if (const int e = use(fd, *a); e != 0) {
      lastError = e;
      ::close(fd);
      continue;
    }
    freeaddrinfo(found);
    return fd;
  }
  freeaddrinfo(found);
  error = errorWords(lastError);
  return -1;
}

std::string errorWords(int err) {
  std::string words = std::strerror(err);
  // tolower is undefined for a negative char, hence the cast.
  if (!words.empty()) words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
  return words;
}

std::string addressText(const sockaddr_storage& addr) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&addr)->sin_addr, text, sizeof text);
  else if (addr.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_addr, text, sizeof text);
  // Empty for a family other than IPv4 and IPv6.
  return text;
}

}  // namespace wmserver
