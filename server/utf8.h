// A name a client sent, as the server shows it.
#pragma once

#include <string>
#include <string_view>

namespace wmserver {

// A name a client gave, as text: UTF-8 stays as it is; a name that is not
// UTF-8 is decoded as an HTML title decodes a name (each byte Latin-1).
// Control characters become their visible pictures either way, so the name
// is safe in JSON, CSV, XML and a log.
std::string nameAsText(std::string_view name);

}  // namespace wmserver
