// The files under a folder as the tools walk it: every file but folders, in
// the tree's order (each folder's names sorted by their bytes); a link to a
// folder is an entry of its own, not followed (a link can make a loop); a
// folder that cannot be read is one entry with the reason, and the walk
// goes on past it.
//
// The walk goes from folder to folder through open descriptors (openat,
// fdopendir, fstatat), never through a path, so it reaches any depth: paths
// far past PATH_MAX are walked, and its memory is the folders it is in and
// the names found, linear in the depth. It holds kWalkOpenFolders
// descriptors at most (fewer when the process runs short of them); a
// folder whose descriptor it let go is opened again as its child's "..",
// or by its path from the folder above it that is still open, and taken
// only when it is the same folder (device and inode).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

inline constexpr size_t kWalkOpenFolders = 64;

struct WalkedFile {
  std::string path;   // the folder as named, then the file's path under it
  std::string error;  // for a folder that cannot be read: "cannot read the folder (...)"
  bool linkToFolder = false;
};

// What the tools say of a link to a folder found in a walk.
inline constexpr const char* kLinkToFolderNotFollowed =
    "a link to a folder (not followed: a link can make a loop)";

// Fills `found`; "" or why the walk could not start ("cannot walk the
// folder (...)").
std::string walkTree(const std::string& folder, std::vector<WalkedFile>& found);
