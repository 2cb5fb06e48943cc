// The file name a client gives with its upload.
#pragma once

#include <string>

namespace wmserver {

// The file name a Content-Disposition header gives, "" when none: a quoted
// or bare filename, and the Python bytes form filename=b'letter.wm' that one
// client sends. The name is only ever echoed as metadata and as a title.
std::string fileNameOf(const std::string& contentDisposition);

}  // namespace wmserver
