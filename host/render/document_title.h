// A document's file name as the title a rendering gives it (HTML's title,
// the PDF's and OpenDocument's, pandoc's pagetitle). A file name is bytes:
// a name that is UTF-8 is shown as it is, any other as Latin-1, the old
// systems' own encoding (so "caf\xe9 prices.wm" is "café prices.wm" too);
// control characters, which no title can hold, become their pictures.
#pragma once

#include <string>
#include <string_view>

namespace wmhost {

// The title as UTF-8.
std::string documentTitle(std::string_view name);

}  // namespace wmhost
