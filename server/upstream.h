// The Tika server that --forward names: requests this server does not
// serve, and files that are not WordMARC, go on to it, and its answers come
// back. The request keeps its method and target (in origin form, so it
// goes to that server whatever URL the client wrote), its fields but the
// hop-by-hop ones, and its body as it arrived (content codings undone,
// with its length); the answer keeps its status, its fields but the
// hop-by-hop ones, and its body byte for byte, passed on as it comes. Each
// request has a connection of its own (Connection: close), so no bytes of
// one answer can be taken for another's. A request holds a thread while
// that server works.
#pragma once

#include <string>

#include "server/forward_target.h"
#include "server/request.h"
#include "server/response.h"

namespace wmserver {

class Upstream {
 public:
  // `timeoutSeconds`: how long that server may take to accept, to take
  // more of a body, or to send more of an answer.
  Upstream(ForwardTarget target, int timeoutSeconds);

  // Passes the request on and its answer back; 502 when that server cannot
  // be reached or answers what is not HTTP, 504 when it answers nothing in
  // time, a cut answer when it stops halfway. Each failure is logged.
  void forward(const Request& r, Response& res) const;

  struct Fetched {
    int status = 0;  // 0: no answer (logged)
    std::string body;
  };
  // A GET of `path` asking for `accept`, the answer read whole.
  Fetched get(const std::string& path, const std::string& accept) const;

 private:
  const ForwardTarget target_;
  const int timeout_;
  // This process's Via, with a token of its own: a request that already
  // carries it has come round (--forward naming this server, or one that
  // forwards back here) and goes no further.
  std::string via_;
};

}  // namespace wmserver
