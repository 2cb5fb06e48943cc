#include "cli/convert_inputs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "cli/identify_command.h"
#include "cli/tree_walk.h"
#include "host/tool_io/long_path.h"

namespace fs = std::filesystem;

ConvertInputs collectConvertInputs(const std::vector<std::string>& args, bool recursive, bool force,
                                   bool keepExtension) {
  ConvertInputs out;
  const auto name = [keepExtension](const fs::path& p) { return keepExtension ? p.filename() : p.stem(); };
  for (const std::string& arg : args) {
    std::error_code ec;
    const wmhost::ShortPath named(arg);
    if (arg == "-" || !fs::is_directory(named.path(), ec)) {
      if (std::string why = force || arg == "-" ? "" : notWordMarcReason(named.path()); !why.empty()) {
        out.refused.push_back({arg, why});
        continue;
      }
      out.inputs.push_back({arg, name(arg).string()});
      continue;
    }
    if (!recursive) {
      out.error = arg + ": is a folder (add -r to convert the documents in it)";
      return out;
    }
    std::vector<WalkedFile> found;
    if (std::string e = walkTree(arg, found); !e.empty()) {
      out.error = arg + ": " + e;
      return out;
    }
    for (const WalkedFile& f : found) {
      if (!f.error.empty()) {
        out.unreadable.push_back({f.path, f.error});
        continue;
      }
      // The walk names each file as the folder named, then its path in it.
      const size_t under = f.path.find_first_not_of('/', arg.size());
      const fs::path relative = f.path.substr(under == std::string::npos ? f.path.size() : under);
      ConvertInput input{f.path, (relative.parent_path() / name(relative)).string()};
      std::error_code typeEc;
      const wmhost::ShortPath reach(f.path);
      if (!force && fs::is_regular_file(reach.path(), typeEc))
        if (std::string why = notWordMarcReason(reach.path()); !why.empty()) {
          out.skipped.push_back({input.file, why});
          continue;
        }
      out.inputs.push_back(std::move(input));
    }
  }
  return out;
}
