// The one Tika server that --forward names, and connections to it. Only
// http://HOST:PORT: a name or an address, any the administrator chooses,
// and never one a client gives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wmserver {

struct ForwardTarget {
  std::string host;  // a name or an address, without brackets
  int port = 0;
  std::string authority;  // as a Host field gives it: HOST:PORT, [IPv6]:PORT
};

// "http://HOST:PORT", a slash allowed at its end; none for anything else
// (another scheme, a path, a query, user information, no port).
std::optional<ForwardTarget> parseForwardUrl(std::string_view url);

// A connected, non-blocking socket to the target, within `timeoutSeconds`
// for each of its addresses; -1 and why ("connection refused").
int connectTo(const ForwardTarget& target, int timeoutSeconds, std::string& error);

}  // namespace wmserver
