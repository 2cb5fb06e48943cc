// The listening socket: opened from an address and port, or taken already
// open (a socket another program made and passed on). Never shared with
// another process: no SO_REUSEPORT, so a second server on a taken port
// fails instead of getting part of the connections.
#pragma once

#include <memory>
#include <string>

namespace wmserver {

class Listener {
 public:
  // "" or the reason, in words: "address already in use".
  static std::unique_ptr<Listener> open(const std::string& host, int port, int backlog, std::string& error);
  // A socket that is already bound and listening.
  static std::unique_ptr<Listener> adopt(int fd);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int fd() const { return fd_; }
  // The port it listens on (the one the kernel chose, for port 0).
  int port() const;
  // ADDR:PORT, [IPv6]:PORT, as the log names it.
  std::string address() const;
  // Closes the socket: connections still in its backlog are refused.
  void close();

 private:
  explicit Listener(int fd) : fd_(fd) {}
  int fd_;
};

// "ADDR:PORT" or "[IPv6]:PORT" split; false when it is neither.
bool splitListenAddress(const std::string& text, std::string& host, int& port);

}  // namespace wmserver
