// Blocking writes on a non-blocking socket, for a worker that writes an
// answer: each wait for the client to take more is bounded.
#pragma once

#include <string>
#include <string_view>

struct sockaddr_storage;

namespace wmserver {

// Writes all of `data`, waiting at most `idleSeconds` each time the client
// takes nothing; false when it went away, the wait ran out or the socket
// was shut down under the writer.
bool sendAll(int fd, std::string_view data, int idleSeconds);

// The peer's address as text ("127.0.0.1", "::1").
std::string addressText(const sockaddr_storage& addr);

}  // namespace wmserver
