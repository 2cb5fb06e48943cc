// Which of the media types an endpoint offers the client's Accept header
// takes, as RFC 9110 reads it: names in any case, each offer weighed by
// the most specific range that matches it, q=0 refusing it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wmserver {

// The offer with the highest weight ("" when none is acceptable); among
// equals, the one offered first. No Accept at all takes the first offered.
// `offered` are lower-case type/subtype names.
std::string negotiate(std::string_view accept, const std::vector<std::string>& offered);

}  // namespace wmserver
