// Every limit the server keeps, each a setting of its command line, so
// that no client can hold more of the server than the operator allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace wmserver {

struct Settings {
  std::string listen = "127.0.0.1:9998";
  size_t threads = std::thread::hardware_concurrency() > 0 ? std::thread::hardware_concurrency() : 4;
  // Whole requests waiting for a thread; past it the listener waits, and the
  // kernel's backlog (as long) holds the connections that come meanwhile.
  size_t waiting = 1024;
  size_t maxConnections = 4096;
  // Connections one address may hold; once the server is full, it is the
  // address with the most that gives up its waiting ones to newcomers.
  size_t maxPerAddress = 1024;
  size_t maxHeaders = 100;                 // header fields of a request or a form part
  size_t maxHeadBytes = size_t{32} << 10;  // its request line and header fields together
  uint64_t maxBody = uint64_t{1} << 30;    // a body's bytes, decoded
  uint64_t maxSpool = uint64_t{2} << 30;   // bytes in TMPDIR, all bodies together
  uint64_t maxRatio = 100;                 // decoded bytes per compressed byte
  size_t inMemory = size_t{8} << 20;       // a body's bytes held in memory before it is spooled
  int idleTimeout = 10;                    // seconds a connection may send or take nothing
  int headTimeout = 10;                    // seconds from a request's first byte to its whole head
  int requestTimeout = 60;                 // seconds from its first byte to its whole body
  int stopTimeout = 30;                    // seconds from SIGTERM to exit
  std::string filter;
  // The Tika server that what this one does not serve goes on to; "" for none.
  std::string forward;
  int forwardTimeout = 300;  // seconds that server may take to accept, take or answer more
};

}  // namespace wmserver
