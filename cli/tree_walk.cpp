/*
 * Collects the non-folder entries below a folder, plus the folders that cannot be opened, and
 * sorts them by path.
 */
#include "cli/tree_walk.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

std::string walkTree(const std::string& folder, std::vector<WalkedFile>& found) {
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code typeEc;
    if (!it->is_directory(typeEc)) {
      found.push_back({it->path(), {}});
    } else if (!it->is_symlink(typeEc)) {
      // The iterator skips folders it is denied without an error, so each real folder is opened
      // once here to find out and record why.
      std::error_code readEc;
      fs::directory_iterator probe(it->path(), readEc);
      if (readEc) found.push_back({it->path(), "cannot read the folder (" + readEc.message() + ")"});
    }
  }
  std::sort(found.begin(), found.end(),
            [](const WalkedFile& a, const WalkedFile& b) { return a.path < b.path; });
  // Entries found before the walk stopped stay in the list.
  return ec ? "cannot walk the folder (" + ec.message() + ")" : std::string();
}
