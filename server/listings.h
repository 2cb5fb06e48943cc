// What the server says of itself, in the Tika server's JSON, HTML and text
// shapes: its welcome page (the endpoints), and its parsers, detectors and
// media types, alone or beside those of the Tika server it passes other
// files on to.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace wmserver {

enum class Listing { mimeTypes, detectors, parsers, parserDetails };

// The media types a listing can answer in, the default first.
const std::vector<std::string>& listingTypes();

// This server's own, as JSON.
nlohmann::ordered_json ownListing(Listing listing);
// This server's beside another's (that server's JSON for the same listing):
// a tree with both under one root, or the media types of both.
nlohmann::ordered_json withUpstream(Listing listing, const nlohmann::ordered_json& upstream);
// The listing in `type`, one of listingTypes().
std::string renderListing(Listing listing, const nlohmann::ordered_json& data, const std::string& type);

// The welcome page: the endpoints, each "METHOD /path", in text/html or text/plain.
std::string welcomePage(const std::vector<std::string>& endpoints, const std::string& type);

}  // namespace wmserver
