// One line on standard error per request: method, target, status, the
// bytes of the answer's body that were sent, and the milliseconds since
// the request's first byte; " cut" ends the line of an answer that did not
// reach its end. What a client sent is escaped (control characters and
// bytes that are not UTF-8 as \xHH), so it cannot forge or colour a line.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace wmserver {

using Clock = std::chrono::steady_clock;

struct AccessRecord {
  std::string method;  // "" before the request line was read whole
  std::string target;
  int status = 0;
  uint64_t bytes = 0;
  Clock::time_point start;
  bool cut = false;
};

void logAccess(const AccessRecord& r);
// A line of the server's own (start, stop), written whole.
void logLine(const std::string& line);

std::string escapeForLog(std::string_view text);

}  // namespace wmserver
