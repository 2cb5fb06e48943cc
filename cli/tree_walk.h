// The files under a folder as the tools walk it: every file but folders, in
// the tree's order; links to folders are not followed (a link can make a
// loop); a folder that cannot be read is one entry with the reason, and the
// walk goes on past it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct WalkedFile {
  std::filesystem::path path;
  std::string error;  // for a folder that cannot be read: "cannot read the folder (...)"
};

// Fills `found`; "" or why the walk stopped ("cannot walk the folder (...)").
std::string walkTree(const std::string& folder, std::vector<WalkedFile>& found);
