// The endpoints, in the request and response shapes of the Tika server's
// API: a table of routes, each with the media types it can answer in (so
// that 406 comes before the body is read) and its handler.
#pragma once

#include "host/session/loader.h"
#include "server/event_loop.h"
#include "server/extraction.h"
#include "server/routes.h"

namespace wmserver {

class TikaService : public Dispatcher {
 public:
  explicit TikaService(const wmhost::FilterLibrary& lib);

  Admission admit(Request& r) override;
  void serve(Request& r, Response& res) override;

 private:
  enum class Reply {
    tikaByAccept,
    tikaJsonText,
    tikaJsonHtml,
    meta,
    metaKey,
    rmetaHtml,
    rmetaText,
    rmetaNone
  };
  void content(Request& r, Response& res, Reply reply);
  void streamJson(Request& r, Response& res, Content content, bool array);

  const wmhost::FilterLibrary& lib_;
  RouteTable routes_;
};

}  // namespace wmserver
