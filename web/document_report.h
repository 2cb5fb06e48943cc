// Everything the filter tells a host about one document, in one text: the
// output calls of a straight read and of a read stopped at every paragraph
// end (in the trace spelling), and each chunk's restart point in hex. The
// native build and the browser module write it alike, so comparing the two
// byte for byte proves the module's filter exact.
#pragma once

#include <string>

#include "host/session/loader.h"
#include "host/sources/document_source.h"

namespace wmweb {

std::string reportDocument(const wmhost::FilterLibrary& lib, const wmhost::DocumentSource& source);

}  // namespace wmweb
