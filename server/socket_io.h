// Blocking writes on a non-blocking socket, for a worker that writes an
// answer: each wait for the client to take more is bounded.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

struct sockaddr_storage;
struct addrinfo;

namespace wmserver {

// Writes all of `data`, waiting at most `idleSeconds` each time the client
// takes nothing; false when it went away, the wait ran out or the socket
// was shut down under the writer.
bool sendAll(int fd, std::string_view data, int idleSeconds);

// Reads what has come, waiting at most `idleSeconds` for it: the count,
// 0 at the peer's end, -1 on an error, kTimedOut when nothing came.
inline constexpr long kTimedOut = -2;
long recvWithin(int fd, char* dest, size_t size, int idleSeconds);

// Tries each address of `host` and `port` (`passive`: to listen on) with a
// non-blocking socket of its own, until `use` takes one (answers 0, else an
// errno); that socket, or -1 and the last reason ("no such address",
// "connection refused").
int socketForAddress(const std::string& host, int port, bool passive,
                     const std::function<int(int fd, const addrinfo& address)>& use, std::string& error);

// strerror's words, as a message continues them ("address already in use").
std::string errorWords(int err);

// The peer's address as text ("127.0.0.1", "::1").
std::string addressText(const sockaddr_storage& addr);

}  // namespace wmserver
