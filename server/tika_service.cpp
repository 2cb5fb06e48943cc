#include "server/tika_service.h"

#include "server/extraction.h"
#include "server/file_name.h"
#include "server/json_string_stream.h"
#include "server/multipart_reader.h"
#include "server/negotiation.h"

namespace wmserver {
namespace {

std::string clientFileName(const Request& r) {
  if (r.route->body == BodyKind::form) return r.fileName;
  const std::string* disposition = r.head.field("Content-Disposition");
  return disposition != nullptr ? fileNameOf(*disposition) : std::string();
}

void sendText(Response& res, const char* text) { res.send(200, "text/plain", text); }

}  // namespace

TikaService::TikaService(const wmhost::FilterLibrary& lib) : lib_(lib) {
  routes_.add({"GET", "/version", BodyKind::none, {}, [](Request&, Response& res) {
                 sendText(res, "wmfilter-server " WMF_VERSION "\n");
               }});
  routes_.add({"GET", "/tika", BodyKind::none, {}, [](Request&, Response& res) {
                 sendText(res, "This is wmfilter-server, speaking the Tika server's API. Please PUT\n");
               }});
  routes_.add({"GET", "/health", BodyKind::none, {}, [](Request&, Response& res) { sendText(res, "OK\n"); }});
  routes_.add({"PUT", "/detect/stream", BodyKind::file, {}, [](Request& r, Response& res) {
                 res.send(200, "text/plain", detectType(*r.upload));
               }});

  // PUT takes the file as the body; POST takes a form's part upload-file.
  const std::vector<std::string> byAccept = {"text/plain", "text/html",       "application/xhtml+xml",
                                             "text/xml",   "application/xml", "application/json"};
  const std::vector<std::string> metaTypes = {"text/csv", "text/plain", "application/json"};
  const std::vector<std::string> json = {"application/json"};
  struct Endpoint {
    const char* path;
    Reply reply;
    bool form;
  };
  const Endpoint endpoints[] = {
      {"/tika", Reply::tikaByAccept, false},        {"/tika/text", Reply::tikaJsonText, false},
      {"/tika/html", Reply::tikaJsonHtml, false},   {"/meta", Reply::meta, false},
      {"/meta/{}", Reply::metaKey, false},          {"/rmeta", Reply::rmetaHtml, false},
      {"/rmeta/xml", Reply::rmetaHtml, false},      {"/rmeta/text", Reply::rmetaText, false},
      {"/rmeta/html", Reply::rmetaHtml, false},     {"/rmeta/ignore", Reply::rmetaNone, false},
      {"/tika/form", Reply::tikaByAccept, true},    {"/tika/form/text", Reply::tikaJsonText, true},
      {"/rmeta/form", Reply::rmetaHtml, true},      {"/rmeta/form/text", Reply::rmetaText, true},
      {"/rmeta/form/html", Reply::rmetaHtml, true}, {"/meta/form", Reply::meta, true},
  };
  for (const Endpoint& e : endpoints) {
    const Reply reply = e.reply;
    const std::vector<std::string>& offers =
        reply == Reply::tikaByAccept ? byAccept
                                     : (reply == Reply::meta || reply == Reply::metaKey ? metaTypes : json);
    routes_.add({e.form ? "POST" : "PUT", e.path, e.form ? BodyKind::form : BodyKind::file, offers,
                 [this, reply](Request& r, Response& res) { content(r, res, reply); }});
  }
}

Dispatcher::Admission TikaService::admit(Request& r) {
  Admission a;
  RouteTable::Match m = routes_.find(r.head.method, r.path);
  if (m.route == nullptr) {
    a.status = m.status;
    if (m.status == 405) a.fields.emplace_back("Allow", m.allow);
    return a;
  }
  r.route = m.route;
  r.param = std::move(m.param);
  if (!m.route->offers.empty()) {
    const std::string* accept = r.head.field("Accept");
    r.type = negotiate(accept != nullptr ? *accept : std::string(), m.route->offers);
    if (r.type.empty()) {
      a.status = 406;
      return a;
    }
  }
  a.body = m.route->body;
  if (a.body == BodyKind::form) {
    const std::string* type = r.head.field("Content-Type");
    a.boundary = type != nullptr ? formBoundary(*type) : std::string();
  }
  return a;
}

void TikaService::serve(Request& r, Response& res) { r.route->handler(r, res); }

// The answer streams as the document is read: the metadata known before
// the read, X-TIKA:content, then what the read found (an array around it
// for /rmeta).
void TikaService::streamJson(Request& r, Response& res, Content content, bool array) {
  const std::string name = clientFileName(r);
  const Metadata lead = uploadMetadata(*r.upload, name);
  std::ostream& out = res.stream(200, "application/json");
  out << (array ? "[{" : "{") << jsonMembers(lead) << ",\"X-TIKA:content\":\"";
  wmhost::DocumentFacts facts;
  std::string error;
  {
    JsonStringStream escaped(out);
    error = writeContent(lib_, *r.upload, content, name, lead, escaped, facts);
    escaped.flush();
  }
  if (!error.empty()) {
    res.fail(422);
    return;
  }
  out << "\"," << jsonMembers(readMetadata(*r.upload, facts)) << (array ? "}]" : "}");
}

void TikaService::content(Request& r, Response& res, Reply reply) {
  // Not a document this server reads: 422 and nothing else, for clients
  // that read any body of an error as JSON.
  if (!isDocument(*r.upload)) {
    res.send(422);
    return;
  }
  const std::string name = clientFileName(r);
  switch (reply) {
    case Reply::tikaByAccept: {
      if (r.type == "application/json") {
        streamJson(r, res, Content::xhtml, false);
        return;
      }
      const Content content = r.type == "text/plain" ? Content::text : Content::xhtml;
      std::ostream& out = res.stream(200, r.type + "; charset=UTF-8");
      wmhost::DocumentFacts facts;
      if (!writeContent(lib_, *r.upload, content, name, uploadMetadata(*r.upload, name), out, facts).empty())
        res.fail(422);
      return;
    }
    case Reply::tikaJsonText:
    case Reply::rmetaText: streamJson(r, res, Content::text, reply == Reply::rmetaText); return;
    case Reply::tikaJsonHtml:
    case Reply::rmetaHtml: streamJson(r, res, Content::xhtml, reply == Reply::rmetaHtml); return;
    case Reply::meta:
    case Reply::metaKey:
    case Reply::rmetaNone: break;
  }
  wmhost::DocumentFacts facts;
  if (!describe(lib_, *r.upload, facts).empty()) {
    res.send(422);
    return;
  }
  Metadata meta = uploadMetadata(*r.upload, name);
  meta.append(readMetadata(*r.upload, facts));
  if (reply == Reply::rmetaNone) {
    res.send(200, "application/json", "[" + metadataJson(meta) + "]");
    return;
  }
  if (reply == Reply::metaKey) {
    const std::string* value = meta.find(r.param);
    if (value == nullptr) {
      res.send(404);
      return;
    }
    Metadata one;
    one.add(r.param, *value);
    meta = one;
  }
  if (r.type == "application/json")
    res.send(200, "application/json", metadataJson(meta));
  else
    res.send(200, "text/csv", metadataCsv(meta));
}

}  // namespace wmserver
