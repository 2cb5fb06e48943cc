/*
 * Builds the listings of media types, detectors and parsers as JSON and renders them as JSON,
 * plain text or XHTML. ownListing makes this server's part, withUpstream joins another server's
 * data to it, and renderListing writes the result. Two shapes occur: the media types are an object
 * keyed by type, the other listings are trees of nodes with children. Upstream members may be of
 * any kind, so the small readers check the kind first and treat a wrong one as missing.
 */
#include "server/listings.h"

#include "host/forensics/identification.h"

namespace wmserver {
namespace {

using json = nlohmann::ordered_json;

// The names the server gives its parts, as the Tika server names its
// classes: the parser is the one X-TIKA:Parsed-By names.
constexpr const char* kRoot = "wmfilter-server";
// uploadMetadata writes the same name as a literal of its own, so the two must change together.
constexpr const char* kPart = "wmfilter";

bool isTree(Listing l) { return l != Listing::mimeTypes; }
bool hasDecorated(Listing l) { return l == Listing::parsers || l == Listing::parserDetails; }

json node(Listing l, const char* name, bool composite) {
  json n = {{"name", name}, {"composite", composite}};
  if (hasDecorated(l)) n["decorated"] = false;
  return n;
}

// One pass over the input, so the ampersand of an entity just written is not escaped again.
// Apostrophes stay as they are, so the result does not suit a single-quoted attribute.
std::string escaped(const std::string& s) {
  std::string out;
  for (const char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A missing key and a value of another kind both give "", where a bare get would throw on the
// second.
std::string text(const json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag(const json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

// A string member or a list of strings, as a list.
std::vector<std::string> strings(const json& j, const char* key) {
  std::vector<std::string> out;
  const auto it = j.find(key);
  if (it == j.end()) return out;
  if (it->is_string()) out.push_back(it->get<std::string>());
  // Elements that are not strings are passed over; the rest of the list still counts.
  if (it->is_array())
    for (const json& v : *it)
      if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

const char* title(Listing l) {
  switch (l) {
    case Listing::mimeTypes: return "Media types";
    case Listing::detectors: return "Detectors available";
    case Listing::parsers: return "Parsers available";
    case Listing::parserDetails: return "Parsers available, with their media types";
  }
  return "";
}

// Writes a node, then its types, then its children by recursion. Each level adds 4 spaces: at
// depth 1 the name is indented by 4 and its types by 8, level with the names of its children.
void treeText(Listing l, const json& n, int depth, std::string& out) {
  if (!n.is_object()) return;
  const std::string indent(static_cast<size_t>(depth) * 4, ' ');
  const bool composite = flag(n, "composite");
  const std::vector<std::string> types = strings(n, "supportedTypes");
  out += indent + text(n, "name");
  // A composite node gets its label and colon even with nothing below it; another node gets a
  // colon only when types follow.
  if (composite)
    out += l == Listing::detectors ? " (Composite Detector):" : " (Composite Parser):";
  else if (!types.empty())
    out += ":";
  out += "\n";
  for (const std::string& t : types) out += indent + "    " + t + "\n";
  if (const auto it = n.find("children"); it != n.end() && it->is_array())
    for (const json& child : *it) treeText(l, child, depth + 1, out);
}

void treeHtml(const json& n, std::string& out) {
  if (!n.is_object()) return;
  out += "<li>" + escaped(text(n, "name"));
  if (flag(n, "composite")) out += " (composite)";
  const std::vector<std::string> types = strings(n, "supportedTypes");
  if (!types.empty()) {
    out += "<ul>";
    for (const std::string& t : types) out += "<li><code>" + escaped(t) + "</code></li>";
    out += "</ul>";
  }
  // An empty children array opens no list, so a leaf does not end in an empty ul.
  if (const auto it = n.find("children"); it != n.end() && it->is_array() && !it->empty()) {
    out += "<ul>";
    for (const json& child : *it) treeHtml(child, out);
    out += "</ul>";
  }
  out += "</li>";
}

void typesText(const json& types, std::string& out) {
  for (const auto& [type, about] : types.items()) {
    out += type + "\n";
    // A type whose description is not an object still has its name listed.
    if (!about.is_object()) continue;
    for (const std::string& a : strings(about, "alias")) out += "  alias:     " + a + "\n";
    if (const std::string s = text(about, "supertype"); !s.empty()) out += "  supertype: " + s + "\n";
    if (const std::string p = text(about, "parser"); !p.empty()) out += "  parser:    " + p + "\n";
  }
}

void typesHtml(const json& types, std::string& out) {
  out += "<ul>";
  for (const auto& [type, about] : types.items()) {
    out += "<li><code>" + escaped(type) + "</code>";
    if (about.is_object()) {
      for (const std::string& a : strings(about, "alias")) out += ", alias <code>" + escaped(a) + "</code>";
      if (const std::string s = text(about, "supertype"); !s.empty())
        out += ", supertype <code>" + escaped(s) + "</code>";
      if (const std::string p = text(about, "parser"); !p.empty()) out += ", parser " + escaped(p);
    }
    out += "</li>";
  }
  out += "</ul>";
}

// Only the heading is escaped here; the body must arrive as finished markup with its text already
// escaped.
std::string page(const std::string& heading, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>wmfilter-server</title></head>"
         "<body><h2>" +
         escaped(heading) + "</h2>" + body + "</body></html>\n";
}

}  // namespace

// renderListing tells JSON and plain text apart and writes XHTML for the rest, so a type added
// here needs a branch there.
const std::vector<std::string>& listingTypes() {
  static const std::vector<std::string> types = {"text/html", "application/json", "text/plain"};
  return types;
}

json ownListing(Listing l) {
  if (l == Listing::mimeTypes)
    return {{wmhost::kMimeType,
             {{"alias", json::array()}, {"supertype", "application/octet-stream"}, {"parser", kPart}}}};
  json part = node(l, kPart, false);
  if (l == Listing::parserDetails) part["supportedTypes"] = {wmhost::kMimeType};
  json root = node(l, kRoot, true);
  // Spelled as json::array because compilers differ on braces round a single json value: a copy or
  // a list of one. withUpstream relies on the list when it appends.
  root["children"] = json::array({part});
  return root;
}

json withUpstream(Listing l, const json& upstream) {
  json own = ownListing(l);
  if (!isTree(l)) {
    // An upstream value that is not an object counts as empty, which leaves this server's own
    // entry alone in the answer.
    json all = upstream.is_object() ? upstream : json::object();
    // For its own type this server is the one that answers.
    all.update(own);
    return all;
  }
  // The upstream root goes in whole, as the second child after this server's own part.
  if (upstream.is_object()) own["children"].push_back(upstream);
  return own;
}

std::string renderListing(Listing l, const json& data, const std::string& type) {
  // The replace handler puts U+FFFD for invalid UTF-8, where the default one would throw; -1 keeps
  // the output on one line.
  if (type == "application/json") return data.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  std::string out;
  if (type == "text/plain") {
    if (isTree(l))
      treeText(l, data, 0, out);
    else
      typesText(data, out);
    return out;
  }
  if (isTree(l)) {
    // treeHtml writes a bare li for the root and needs this list round it, while typesHtml brings
    // its own.
    out = "<ul>";
    treeHtml(data, out);
    out += "</ul>";
  } else {
    typesHtml(data, out);
  }
  return page(title(l), out);
}

std::string welcomePage(const std::vector<std::string>& endpoints, const std::string& type) {
  // WMF_VERSION must be a string literal, since it is joined to its neighbours at compile time.
  const std::string greeting = "wmfilter-server " WMF_VERSION
                               ": the text and metadata of WordMARC documents, in the Tika server's API";
  if (type == "text/plain") {
    std::string out = greeting + "\n\n";
    for (const std::string& e : endpoints) out += "  " + e + "\n";
    return out;
  }
  std::string list = "<ul>";
  for (const std::string& e : endpoints) list += "<li><code>" + escaped(e) + "</code></li>";
  list += "</ul>";
  return page(greeting, list);
}

}  // namespace wmserver
