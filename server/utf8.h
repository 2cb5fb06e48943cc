// UTF-8 as the server checks what clients send: a name or a path is text
// only where its bytes are UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wmserver {

// The length of the UTF-8 sequence at s[i], or 0 when the bytes there are
// not one (overlong forms, surrogates and code points past U+10FFFF are not).
size_t utf8SequenceLength(std::string_view s, size_t i);

// A name a client gave, as text: UTF-8 stays as it is; a name that is not
// UTF-8 is decoded as an HTML title decodes a name (each byte Latin-1).
// Control characters become their visible pictures either way, so the name
// is safe in JSON, CSV, XML and a log.
std::string nameAsText(std::string_view name);

}  // namespace wmserver
