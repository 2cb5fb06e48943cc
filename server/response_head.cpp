/*
 * Builds an answer's head as one string, with the caller's fields after Date in the order given.
 * It adds nothing about framing, so Content-Length, Transfer-Encoding and Connection must already
 * be among the fields.
 */
#include "server/response_head.h"

#include <ctime>

namespace wmserver {

const char* reasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 417: return "Expectation Failed";
    case 422: return "Unprocessable Content";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 508: return "Loop Detected";
    // A status not listed still gets a well-formed line, as 302 gives "302 Unknown"; clients go by
    // the number.
    default: return "Unknown";
  }
}

std::string responseHead(int status, const Fields& fields) {
  char date[64];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  // Fills this call's own tm, where gmtime would share a static one between threads.
  gmtime_r(&now, &utc);
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  std::string head =
      "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\nDate: " + date + "\r\n";
  for (const auto& [k, v] : fields) head += k + ": " + v + "\r\n";
  // The empty line ends the head, so a body can be appended directly.
  head += "\r\n";
  return head;
}

}  // namespace wmserver
