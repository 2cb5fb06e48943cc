// Why a file could not be opened or read, in the words every tool uses
// after the file's name.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include "host/sources/document_source.h"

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

// The words for a failed read, seek or tell on a source's file object
// (its lastError()); "" for 0.
inline std::string readError(int err) {
  // A caller's file that reached the format's limit (host/sources/callback_file.h).
  if (err == EFBIG) return kTooLargeReason;
  return err != 0 ? std::string("read error (") + std::strerror(err) + ")" : std::string();
}

}  // namespace wmhost
