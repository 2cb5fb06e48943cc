// A request as a handler sees it: its head, where it goes, what the client
// accepts, and its body once it has arrived whole.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "server/access_log.h"
#include "server/request_head.h"
#include "server/upload.h"

namespace wmserver {

struct Route;

struct Request {
  RequestHead head;
  std::string path;   // the target's path, decoded
  std::string param;  // what a route's {} matched
  const Route* route = nullptr;
  std::string type;                    // the media type the answer takes, when the route offers several
  std::unique_ptr<Upload> upload;      // the body, when the route takes one
  std::string fileName;                // a form part's name for its file, as sent
  std::optional<uint64_t> writeLimit;  // the characters of content the client takes
  Clock::time_point start;             // its first byte
  bool closeAfter = false;             // a body left unread: the connection ends with the answer
};

}  // namespace wmserver
