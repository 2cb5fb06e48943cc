// The endpoints, in the request and response shapes of the Tika server's
// API: a table of routes, each with the media types it can answer in (so
// that 406 comes before the body is read) and its handler. With an
// upstream (--forward), every request no route serves, and every file that
// is not WordMARC, goes on to it.
#pragma once

#include <string>
#include <vector>

#include "host/session/loader.h"
#include "server/event_loop.h"
#include "server/extraction.h"
#include "server/listings.h"
#include "server/routes.h"
#include "server/upstream.h"

namespace wmserver {

class TikaService : public Dispatcher {
 public:
  // Without an upstream, a path no route serves gets 404 and a file that
  // is not WordMARC 422.
  TikaService(const wmhost::FilterLibrary& lib, const Upstream* upstream);

  Admission admit(Request& r) override;
  void serve(Request& r, Response& res) override;

 private:
  // What an endpoint answers with.
  enum class Shape {
    byAccept,  // the content in the type Accept asks for
    text,      // the text alone
    object,    // a JSON object of the metadata and the content
    array,     // the same in an array (/rmeta)
    meta,      // the metadata alone
    metaKey,   // one of its values
    unpack,    // the embedded files: a WordMARC document has none
    unpackAll  // an archive of the text and the metadata
  };
  void addDocumentRoutes();
  void answer(Request& r, Response& res, Shape shape, Content content);
  void streamJson(Request& r, Response& res, Content content, bool array);
  void metadata(Request& r, Response& res, Shape shape);
  void unpackAll(Request& r, Response& res);
  void listing(Request& r, Response& res, Listing listing);
  // Not a WordMARC document: on to the upstream, or 422.
  void notADocument(Request& r, Response& res);
  // Writes the content through the client's writeLimit; `cut` when the
  // limit cut it. "" or why the document could not be read.
  std::string render(Request& r, Content content, const std::string& name, const Metadata& head,
                     std::ostream& out, wmhost::DocumentFacts& facts, bool& cut);

  const wmhost::FilterLibrary& lib_;
  const Upstream* upstream_;
  RouteTable routes_;
  Route passOn_;  // what no route serves, with an upstream
};

}  // namespace wmserver
