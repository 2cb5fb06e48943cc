// Why a file could not be opened or read, in the words every tool uses
// after the file's name.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

namespace wmhost {

inline std::string openFailure(int err) {
  switch (err) {
    case ENOENT: return "not found";
    case EACCES:
    case EPERM: return "not readable (permission denied)";
    case EISDIR: return "not readable (a directory)";
    default: return std::string("not readable (") + std::strerror(err) + ")";
  }
}

}  // namespace wmhost
