// Which of the media types an endpoint offers the client's Accept header
// takes.
#pragma once

#include <string>
#include <vector>

namespace wmserver {

// The media types an Accept header names, without their parameters.
std::vector<std::string> acceptedTypes(const std::string& accept);

// The first of `offered` the client accepts ("" when none): no Accept, or
// */*, takes the first offered; "type/*" the first of that type.
std::string negotiate(const std::string& accept, const std::vector<std::string>& offered);

}  // namespace wmserver
