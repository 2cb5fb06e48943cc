// The path a request's target names, decoded: origin form ("/meta/x?y")
// or absolute form ("http://host/meta/x"), the query left aside.
#pragma once

#include <string>
#include <string_view>

namespace wmserver {

// False when the target is neither form, or its escapes are broken or
// decode to a NUL (a path that could end early wherever it is used).
bool targetPath(std::string_view target, std::string& path);

}  // namespace wmserver
