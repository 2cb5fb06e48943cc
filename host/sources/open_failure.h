// Why a file could not be opened or read, in the words every tool uses
// after the file's name.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

namespace wmhost {

// Files that are no documents, refused without being read.
inline constexpr const char* kDeviceRefused = "not readable (a device, not a document)";
inline constexpr const char* kSocketRefused = "not readable (a socket, not a document)";
inline constexpr const char* kFifoRefused = "not readable (a FIFO, not a document)";
inline constexpr const char* kNotRegularRefused = "not readable (not a regular file)";
// A symbolic link whose target is missing.
inline constexpr const char* kLinkToNothing = "not found (a link to nothing)";

inline std::string openFailure(int err) {
  switch (err) {
    case ENOENT: return "not found";
    case EACCES:
    case EPERM: return "not readable (permission denied)";
    case EISDIR: return "not readable (a directory)";
    case ELOOP: return "not readable (symbolic links that loop or nest too deep)";
    default: return std::string("not readable (") + std::strerror(err) + ")";
  }
}

}  // namespace wmhost
