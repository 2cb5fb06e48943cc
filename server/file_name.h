// The file name a client gives with its upload, as RFC 6266 reads a
// Content-Disposition field, with the forms the Tika server's clients send
// besides. The name is only ever echoed as metadata and as a title.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wmserver {

// The name's bytes, none when the field names no file: filename* (RFC 8187's
// UTF-8 or ISO-8859-1, percent-encoded) before filename, a quoted filename
// with its backslash escapes undone, and the Python bytes literal one client
// sends (filename=b'caf\xc3\xa9.wm') with its escapes decoded.
std::optional<std::string> fileNameOf(std::string_view contentDisposition);

}  // namespace wmserver
