#include "cli/convert_inputs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "cli/identify_command.h"
#include "cli/tree_walk.h"

namespace fs = std::filesystem;

ConvertInputs collectConvertInputs(const std::vector<std::string>& args, bool recursive, bool force,
                                   bool keepExtension) {
  ConvertInputs out;
  const auto name = [keepExtension](const fs::path& p) { return keepExtension ? p.filename() : p.stem(); };
  for (const std::string& arg : args) {
    std::error_code ec;
    if (arg == "-" || !fs::is_directory(arg, ec)) {
      if (std::string why = force || arg == "-" ? "" : notWordMarcReason(arg); !why.empty()) {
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
        out.unreadable.push_back({f.path.string(), f.error});
        continue;
      }
      const fs::path relative = f.path.lexically_relative(arg);
      ConvertInput input{f.path.string(), (relative.parent_path() / name(relative)).string()};
      std::error_code typeEc;
      if (!force && fs::is_regular_file(f.path, typeEc))
        if (std::string why = notWordMarcReason(input.file); !why.empty()) {
          out.skipped.push_back({input.file, why});
          continue;
        }
      out.inputs.push_back(std::move(input));
    }
  }
  return out;
}
