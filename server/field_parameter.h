// The parameters of a header field's value (Content-Type's boundary,
// Content-Disposition's name and filename), as RFC 9110 writes them: a
// token, or a quoted string whose backslash escapes the next character.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wmserver {

// The value of parameter `name` (any case) after the first ";", unquoted;
// none when the field has no such parameter.
std::optional<std::string> fieldParameter(std::string_view value, std::string_view name);

}  // namespace wmserver
