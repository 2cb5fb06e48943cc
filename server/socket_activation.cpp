/*
 * Takes over a listening socket that systemd opened before this process started. The variables are
 * read and cleared first, then checked against this process, and only then is the descriptor
 * itself examined. A second call finds no variables and answers -1 with `error` untouched.
 */
#include "server/socket_activation.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace wmserver {
namespace {

constexpr int kFirstPassedFd = 3;  // SD_LISTEN_FDS_START

// Nine digits at most, so std::stol below can neither throw nor overflow.
bool isNumber(std::string_view s) {
  return !s.empty() && s.size() < 10 && s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

int passedListener(std::string& error) {
  const char* fds = std::getenv("LISTEN_FDS");
  const char* pid = std::getenv("LISTEN_PID");
  // Copied before unsetenv, which may invalidate what getenv returned.
  const std::string count = fds != nullptr ? fds : "";
  const std::string owner = pid != nullptr ? pid : "";
  unsetenv("LISTEN_FDS");
  unsetenv("LISTEN_PID");
  unsetenv("LISTEN_FDNAMES");
  // Variables meant for another process (the one that started this one) are not ours.
  if (count.empty() || !isNumber(owner) || std::stol(owner) != static_cast<long>(getpid())) return -1;
  if (count != "1") {
    error = "systemd passed " + count + " sockets; the unit's socket must have one ListenStream";
    return -1;
  }
  int type = 0, listening = 0;
  socklen_t len = sizeof type;
  if (getsockopt(kFirstPassedFd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) {
    error = "the socket systemd passed is not a stream socket";
    return -1;
  }
  // getsockopt writes the size it used back into len, so it is set again for each call.
  len = sizeof listening;
  if (getsockopt(kFirstPassedFd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || listening == 0) {
    error = "the socket systemd passed is not listening";
    return -1;
  }
  return kFirstPassedFd;
}

}  // namespace wmserver
