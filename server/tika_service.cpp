/*
 * Builds a route table once, then takes a request through it in two steps: admit settles the
 * route, the write limit and the answer's type before the body is there, and serve runs the
 * handler of the route admit left in the request. The document routes share one handler, answer,
 * which sorts out files that are not documents and then switches on the route's shape. A failure
 * met before the answer has begun goes out through send with its status; once stream has been
 * called it goes through fail. The upstream may be null, so its users test it first or rely on
 * admit having done so.
 */
#include "server/tika_service.h"

#include "server/archive.h"
#include "server/extraction.h"
#include "server/file_name.h"
#include "server/json_string_stream.h"
#include "server/multipart_reader.h"
#include "server/negotiation.h"
#include "server/write_limit.h"

namespace wmserver {
namespace {

// The name the client gives the file: a form part's, or for a body that is
// the file its Content-Disposition's, else the File-Name field the Tika
// server also reads.
std::string clientFileName(const Request& r) {
  // A form part's name is final: when it is empty, the request's own fields are not tried.
  if (r.route->body == BodyKind::form) return r.fileName;
  // A Content-Disposition that yields no file name does not end the search; File-Name is still
  // looked at.
  if (const std::string* disposition = r.head.field("Content-Disposition"))
    if (std::optional<std::string> name = fileNameOf(*disposition)) return *name;
  const std::string* field = r.head.field("File-Name");
  return field != nullptr ? *field : std::string();
}

// The metadata known before the read and what a read for the facts alone
// adds; none when the document cannot be read.
std::optional<Metadata> describedMetadata(const wmhost::FilterLibrary& lib, const Request& r) {
  // describe fills the facts and returns an empty string on success, so any text in it means the
  // read failed. The upload's own metadata comes first and the read's is appended, the same order
  // streamJson gives its members.
  wmhost::DocumentFacts facts;
  if (!describe(lib, *r.upload, facts).empty()) return std::nullopt;
  Metadata meta = uploadMetadata(*r.upload, clientFileName(r));
  meta.append(readMetadata(*r.upload, facts));
  return meta;
}

// Every Accept field, as one list.
std::string acceptOf(const RequestHead& head) {
  // Two fields, text/plain and application/json, become "text/plain, application/json". Without
  // any Accept field the result is empty, and it is left to negotiate what that means.
  std::string all;
  for (const auto& [k, v] : head.fields)
    if (equalsIgnoringCase(k, "Accept")) all += (all.empty() ? "" : ", ") + v;
  return all;
}

// The writeLimit field: a count of characters, or -1 for none; false when
// it is neither.
bool writeLimitOf(const RequestHead& head, std::optional<uint64_t>& limit) {
  // A missing field and -1 both leave the limit unset, which render takes as no limit; 0 is a
  // limit like any other.
  const std::string* v = head.field("writeLimit");
  if (v == nullptr || *v == "-1") return true;
  // At most 18 digits pass, so the largest value is 999999999999999999, which fits 64 bits, and
  // stoull below can neither overflow nor meet a sign or a space.
  if (v->empty() || v->size() > 18 || v->find_first_not_of("0123456789") != std::string::npos) return false;
  limit = std::stoull(*v);
  return true;
}

void sendText(Response& res, const char* text) { res.send(200, "text/plain", text); }

constexpr const char* kWriteLimitReached = "X-TIKA:EXCEPTION:write_limit_reached";

}  // namespace

// The handlers capture this, and an admitted request holds a pointer to its route, so the service
// has to stay in place for as long as requests are being served.
TikaService::TikaService(const wmhost::FilterLibrary& lib, const Upstream* upstream)
    : lib_(lib), upstream_(upstream) {
  routes_.add({"GET", "/", BodyKind::none, {"text/html", "text/plain"}, [this](Request& r, Response& res) {
                 std::vector<std::string> endpoints;
                 // The table is read when the request is served, not when this route is added, so
                 // the page also lists the document routes that are added further down.
                 for (const Route& route : routes_.routes()) {
                   std::string path = route.path;
                   // The placeholder at a path's end is shown as a word: /meta/{} is listed as
                   // /meta/KEY. The size test comes first so that the subtraction cannot wrap
                   // around on a short path such as "/".
                   if (path.size() > 2 && path.compare(path.size() - 2, 2, "{}") == 0)
                     path.replace(path.size() - 2, 2, "KEY");
                   endpoints.push_back(route.method + " " + path);
                 }
                 res.send(200, r.type + "; charset=UTF-8", welcomePage(endpoints, r.type));
               }});
  // With no media types on offer, admit skips the negotiation, so this route and the next two
  // answer in plain text whatever Accept says.
  routes_.add({"GET", "/version", BodyKind::none, {}, [](Request&, Response& res) {
                 sendText(res, "wmfilter-server " WMF_VERSION "\n");
               }});
  routes_.add({"GET", "/tika", BodyKind::none, {}, [](Request&, Response& res) {
                 sendText(res, "This is wmfilter-server, speaking the Tika server's API. Please PUT\n");
               }});
  routes_.add({"GET", "/health", BodyKind::none, {}, [](Request&, Response& res) { sendText(res, "OK\n"); }});
  const std::pair<const char*, Listing> listings[] = {{"/mime-types", Listing::mimeTypes},
                                                      {"/detectors", Listing::detectors},
                                                      {"/parsers", Listing::parsers},
                                                      {"/parsers/details", Listing::parserDetails}};
  // The value is copied into the handler by which = which, since the table it comes from is gone
  // when the constructor returns, and a structured binding cannot be captured by its plain name
  // before C++20.
  for (const auto& [path, which] : listings)
    routes_.add({"GET", path, BodyKind::none, listingTypes(),
                 [this, which = which](Request& r, Response& res) { listing(r, res, which); }});
  // Unlike the document routes, this one has an answer for a file that is not a document even
  // without an upstream: the detected type, with 200 and not 422.
  routes_.add({"PUT", "/detect/stream", BodyKind::file, {"text/plain"}, [this](Request& r, Response& res) {
                 if (!isDocument(*r.upload) && upstream_ != nullptr)
                   upstream_->forward(r, res);
                 else
                   res.send(200, "text/plain", detectType(*r.upload));
               }});
  addDocumentRoutes();
  // Kept out of the table, so that no lookup finds it and the welcome page does not list it. Its
  // handler uses the upstream without a test; admit hands this route out only when there is one.
  passOn_ = {"*", "", BodyKind::file, {}, [this](Request& r, Response& res) { upstream_->forward(r, res); }};
}

// PUT takes the file as the body, POST a form whose first part is the file;
// the handler after the path says what the content is.
void TikaService::addDocumentRoutes() {
  const std::vector<std::string> byAccept = {"text/plain", "text/html",       "application/xhtml+xml",
                                             "text/xml",   "application/xml", "application/json"};
  const std::vector<std::string> metaTypes = {"text/csv", "application/json", "text/plain"};
  const std::vector<std::string> archives = {"application/zip", "application/x-tar"};
  const std::vector<std::string> json = {"application/json"};
  const std::vector<std::string> text = {"text/plain"};
  // One row of the table below. The form flag decides the method and the kind of body together, so
  // a POST route here is one that reads a form.
  struct Endpoint {
    std::string path;
    Shape shape;
    Content content;
    bool form;
  };
  // For the byAccept rows the content is only the starting value: answer changes it to text when
  // text/plain was negotiated.
  std::vector<Endpoint> endpoints = {
      {"/tika", Shape::byAccept, Content::xhtml, false},
      {"/tika/form", Shape::byAccept, Content::xhtml, true},
      {"/tika/main", Shape::text, Content::text, false},
      {"/tika/form/main", Shape::text, Content::text, true},
      {"/tika/json", Shape::object, Content::xhtml, false},
      {"/tika/form/json", Shape::object, Content::xhtml, true},
      {"/rmeta", Shape::array, Content::xhtml, false},
      {"/rmeta/form", Shape::array, Content::xhtml, true},
      {"/meta", Shape::meta, Content::none, false},
      {"/meta/form", Shape::meta, Content::none, true},
      {"/meta/{}", Shape::metaKey, Content::none, false},
      {"/unpack", Shape::unpack, Content::none, false},
      {"/unpack/all", Shape::unpackAll, Content::none, false},
  };
  // The Tika server's content handlers: the body handler's content is the
  // text of the body, which for a WordMARC document is all of its text.
  const std::pair<const char*, Content> handlers[] = {{"text", Content::text},
                                                      {"body", Content::text},
                                                      {"html", Content::xhtml},
                                                      {"xml", Content::xhtml},
                                                      {"ignore", Content::none}};
  // Each name makes four routes, with and without /form under both /tika and /rmeta: html gives
  // /tika/html, /rmeta/html, /tika/form/html and /rmeta/form/html.
  for (const auto& [name, content] : handlers)
    for (const bool form : {false, true}) {
      const std::string handler = std::string(form ? "/form/" : "/") + name;
      endpoints.push_back({"/tika" + handler, Shape::object, content, form});
      endpoints.push_back({"/rmeta" + handler, Shape::array, content, form});
    }
  for (const Endpoint& e : endpoints) {
    // JSON is what remains for the object and array shapes; a new shape that answers in other
    // types needs its own line here, or admit will negotiate JSON for it.
    const std::vector<std::string>* offers = &json;
    if (e.shape == Shape::byAccept) offers = &byAccept;
    if (e.shape == Shape::text) offers = &text;
    if (e.shape == Shape::meta || e.shape == Shape::metaKey) offers = &metaTypes;
    if (e.shape == Shape::unpack || e.shape == Shape::unpackAll) offers = &archives;
    // Shape and content are captured by value because the list of endpoints ends with this method.
    routes_.add({e.form ? "POST" : "PUT", e.path, e.form ? BodyKind::form : BodyKind::file, *offers,
                 [this, shape = e.shape, content = e.content](Request& r, Response& res) {
                   answer(r, res, shape, content);
                 }});
  }
}

// Runs before the body is read, so it can refuse only on what the head says. Whatever it returns
// without a status has its route set in the request, which serve then follows without a test.
Dispatcher::Admission TikaService::admit(Request& r) {
  Admission a;
  // Takes the request for the upstream: the body, a form included, is read as one plain run of
  // bytes, and forward sends it on whole.
  const auto passOn = [&] {
    r.route = &passOn_;
    a.body = r.head.hasBody() ? BodyKind::file : BodyKind::none;
    return a;
  };
  RouteTable::Match m = routes_.find(r.head.method, r.path);
  // With an upstream, a known path asked for with the wrong method goes on as well, since the
  // upstream may serve it; 405 and its Allow field are answered only without one.
  if (m.route == nullptr) {
    if (upstream_ != nullptr) return passOn();
    a.status = m.status;
    if (m.status == 405) a.fields.emplace_back("Allow", m.allow);
    return a;
  }
  r.route = m.route;
  r.param = std::move(m.param);
  // Checked once a route is found, so a malformed limit gets 400 here even when an upstream could
  // have taken the file.
  if (!writeLimitOf(r.head, r.writeLimit)) {
    a.status = 400;
    return a;
  }
  // With an upstream, a file that is not WordMARC may still be answered in
  // a type this server does not make: known once the body is here.
  const bool mayPassOn = upstream_ != nullptr && m.route->body != BodyKind::none;
  if (!m.route->offers.empty()) {
    // An empty type means that nothing on offer is acceptable. When the body may still be passed
    // on, the type is left empty and answer sends the 406 after it has seen that the file is a
    // document.
    r.type = negotiate(acceptOf(r.head), m.route->offers);
    if (r.type.empty() && !mayPassOn) {
      a.status = 406;
      return a;
    }
  }
  a.body = m.route->body;
  if (a.body == BodyKind::form) {
    // A form without a boundary cannot be split into its parts. With an upstream it goes on as it
    // came, and passOn replaces the form kind set just above; otherwise the empty boundary goes
    // back in the admission.
    const std::string* type = r.head.field("Content-Type");
    a.boundary = type != nullptr ? formBoundary(*type) : std::string();
    if (a.boundary.empty() && mayPassOn) return passOn();
  }
  return a;
}

void TikaService::serve(Request& r, Response& res) { r.route->handler(r, res); }

void TikaService::notADocument(Request& r, Response& res) {
  // 422 and nothing else, for clients that read any body of an error as JSON.
  if (upstream_ == nullptr)
    res.send(422);
  else
    upstream_->forward(r, res);
}

// The returned text is the read's error and says nothing about the limit: a cut answer is reported
// through cut alone, which is false whenever no limit was asked for.
std::string TikaService::render(Request& r, Content content, const std::string& name, const Metadata& head,
                                std::ostream& out, wmhost::DocumentFacts& facts, bool& cut) {
  cut = false;
  if (!r.writeLimit) return writeContent(lib_, *r.upload, content, name, head, out, facts);
  WriteLimitStream limited(out, *r.writeLimit, content == Content::xhtml);
  std::string error = writeContent(lib_, *r.upload, content, name, head, limited, facts);
  // Flushed before reached is asked, so that what the stream still holds has met the limit and has
  // gone on to out.
  limited.flush();
  cut = limited.reached();
  return error;
}

// The answer streams as the document is read: the metadata known before
// the read, X-TIKA:content, then what the read found (an array around it
// for /rmeta).
void TikaService::streamJson(Request& r, Response& res, Content content, bool array) {
  // Without content there is nothing to stream: the whole object is built first, so a document
  // that cannot be read still gets a plain 422.
  if (content == Content::none) {
    const std::optional<Metadata> meta = describedMetadata(lib_, r);
    if (!meta) {
      res.send(422);
      return;
    }
    const std::string object = metadataJson(*meta);
    res.send(200, "application/json", array ? "[" + object + "]" : object);
    return;
  }
  const std::string name = clientFileName(r);
  // Written before the document is read, so it can hold only what the upload itself tells; the
  // read's facts have to wait until the content is out.
  const Metadata lead = uploadMetadata(*r.upload, name);
  wmhost::DocumentFacts facts;
  std::ostream& out = res.stream(200, "application/json");
  // Leaves a JSON string open for the content to run into. For /rmeta the finished answer has the
  // form [{lead,"X-TIKA:content":"...",after}].
  out << (array ? "[{" : "{") << jsonMembers(lead) << ",\"X-TIKA:content\":\"";
  std::string error;
  bool cut = false;
  {
    JsonStringStream escaped(out);
    error = render(r, content, name, lead, escaped, facts, cut);
    // Whatever the escaping stream holds must reach out before the closing quote is written, or
    // the end of the content would land outside its string.
    escaped.flush();
  }
  if (!error.empty()) {
    // The 200 and the start of the object were handed over before the read, so the failure cannot
    // be sent as an answer of its own.
    res.fail(422);
    return;
  }
  Metadata after = readMetadata(*r.upload, facts);
  // The limit's mark can only stand after the content, since whether it was reached is known once
  // render has returned.
  if (cut) after.add(kWriteLimitReached, "true");
  out << "\"," << jsonMembers(after) << (array ? "}]" : "}");
}

// The order of the two tests matters: a file that is not a document may go to the upstream with a
// type this server could not negotiate, and only a real document is refused with 406 for it.
void TikaService::answer(Request& r, Response& res, Shape shape, Content content) {
  if (!isDocument(*r.upload)) {
    notADocument(r, res);
    return;
  }
  // Known to be a document only now, when an upstream was there to take
  // what this server cannot answer.
  if (r.type.empty()) {
    res.send(406);
    return;
  }
  switch (shape) {
    case Shape::byAccept:
      if (r.type == "application/json") {
        streamJson(r, res, content, false);
        return;
      }
      // The html and xml types keep the route's XHTML content and differ only in the type sent.
      // Accept: text/html on /tika therefore gives XHTML labelled text/html; charset=UTF-8.
      if (r.type == "text/plain") content = Content::text;
      [[fallthrough]];
    case Shape::text: {
      const std::string name = clientFileName(r);
      std::ostream& out = res.stream(200, r.type + "; charset=UTF-8");
      wmhost::DocumentFacts facts;
      bool cut = false;
      // The cut flag is dropped here: plain content has no place for the mark that streamJson
      // adds.
      if (!render(r, content, name, uploadMetadata(*r.upload, name), out, facts, cut).empty()) res.fail(422);
      return;
    }
    case Shape::object:
    case Shape::array: streamJson(r, res, content, shape == Shape::array); return;
    case Shape::meta:
    case Shape::metaKey: metadata(r, res, shape); return;
    case Shape::unpack: res.send(204); return;
    case Shape::unpackAll: unpackAll(r, res); return;
  }
}

void TikaService::metadata(Request& r, Response& res, Shape shape) {
  std::optional<Metadata> described = describedMetadata(lib_, r);
  if (!described) {
    res.send(422);
    return;
  }
  Metadata& meta = *described;
  if (shape == Shape::metaKey) {
    // The key is the part of the path that matched {}, so /meta/KEY looks up KEY. A name the
    // document has no value for gives 404, not an empty value.
    const std::string* value = meta.find(r.param);
    if (value == nullptr) {
      res.send(404);
      return;
    }
    // Plain text gives the bare value, without its name or any CSV quoting; the other types go on
    // below as metadata with one entry.
    if (r.type == "text/plain") {
      res.send(200, "text/plain; charset=UTF-8", *value);
      return;
    }
    // Built apart and assigned last, because value points at a string found in the metadata that
    // is about to be replaced.
    Metadata one;
    one.add(r.param, *value);
    meta = one;
  }
  // For all the metadata, text/plain gets the same CSV as text/csv and only the label differs.
  if (r.type == "application/json")
    res.send(200, "application/json", metadataJson(meta));
  else
    res.send(200, r.type + "; charset=UTF-8", metadataCsv(meta));
}

// The text and the metadata CSV as the entries __TEXT__ and __METADATA__,
// from one read: the text goes to a scratch file first, so that the
// archive knows its size.
void TikaService::unpackAll(Request& r, Response& res) {
  const std::string name = clientFileName(r);
  SpooledEntry text;
  wmhost::DocumentFacts facts;
  // Asked before the read, so that a scratch file that could not be set up gives 500 and is not
  // taken for a fault of the document.
  if (!text.failure().empty()) {
    res.send(500);
    return;
  }
  if (!writeContent(lib_, *r.upload, Content::text, name, {}, text, facts).empty()) {
    res.send(422);
    return;
  }
  // Flushed and asked again: the last bytes may fail to be written only now, and the entry needs
  // the whole text in the file. Up to here nothing has been sent, so each failure still has its
  // own status.
  text.flush();
  if (!text.failure().empty()) {
    res.send(500);
    return;
  }
  Metadata meta = uploadMetadata(*r.upload, name);
  meta.append(readMetadata(*r.upload, facts));
  const std::string csv = metadataCsv(meta);
  const ArchiveKind kind = r.type == "application/x-tar" ? ArchiveKind::tar : ArchiveKind::zip;
  std::ostream& out = res.stream(200, r.type);
  if (!writeArchive(out, kind, {text.entry("__TEXT__"), memoryEntry("__METADATA__", csv)}).empty())
    res.fail(500);
}

void TikaService::listing(Request& r, Response& res, Listing which) {
  nlohmann::ordered_json data = ownListing(which);
  if (upstream_ != nullptr) {
    // The upstream is asked for the same path and for JSON, whatever the client accepts, because
    // the two lists are merged as data and rendered here afterwards.
    const Upstream::Fetched theirs = upstream_->get(r.path, "application/json");
    // The last argument turns exceptions off, so bad JSON comes back as a discarded value. A get
    // that failed has an empty body, which is no JSON either, and ends in the same 502.
    nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(theirs.body, nullptr, false);
    if (theirs.status != 200 || parsed.is_discarded()) {
      res.send(502);
      return;
    }
    data = withUpstream(which, parsed);
  }
  const std::string type = r.type == "application/json" ? r.type : r.type + "; charset=UTF-8";
  res.send(200, type, renderListing(which, data, r.type));
}

}  // namespace wmserver
