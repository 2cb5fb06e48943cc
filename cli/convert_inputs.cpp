/*
 * Expands the arguments into a flat list of inputs, in the order given, with the files of one
 * folder sorted among themselves. A named file that fails the document check is refused with its
 * reason; one met in a folder is just counted. A folder that cannot be used sets the error and
 * stops the collection at once.
 */
#include "cli/convert_inputs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "cli/identify_command.h"

namespace fs = std::filesystem;

namespace {

// The error text of a failed walk, without the path it names.
std::string reason(const std::error_code& ec) {
  std::string r = ec.message();
  if (!r.empty()) r[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(r[0])));
  return r;
}

}  // namespace

ConvertInputs collectConvertInputs(const std::vector<std::string>& args, bool recursive, bool force) {
  ConvertInputs out;
  for (const std::string& arg : args) {
    std::error_code ec;
    // A path that does not exist is not a folder either, so it takes the file branch.
    if (arg == "-" || !fs::is_directory(arg, ec)) {
      if (std::string why = force || arg == "-" ? "" : notWordMarcReason(arg); !why.empty()) {
        out.refused.push_back({arg, why});
        continue;
      }
      out.inputs.push_back({arg, fs::path(arg).stem().string()});
      continue;
    }
    if (!recursive) {
      out.error = arg + ": is a folder (add -r to convert the documents in it)";
      return out;
    }
    std::vector<ConvertInput> found;
    fs::recursive_directory_iterator it(arg, fs::directory_options::none, ec);
    // A failed increment sets ec and ends the loop; the check after it then drops this folder's
    // finds and returns the error.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const fs::directory_entry& entry = *it;
      std::error_code typeEc;
      if (entry.is_directory(typeEc)) continue;
      // With arg docs, docs/b/c.wm becomes b/c.wm here and b/c in the input below.
      const fs::path relative = fs::path(entry.path()).lexically_relative(arg);
      ConvertInput input{entry.path().string(), (relative.parent_path() / relative.stem()).string()};
      if (!force && entry.is_regular_file(typeEc) && !notWordMarcReason(input.file).empty()) {
        ++out.skipped;
        continue;
      }
      found.push_back(std::move(input));
    }
    if (ec) {
      out.error = arg + ": cannot walk the folder (" + reason(ec) + ")";
      return out;
    }
    // The order of the tree, not of the directory's entries.
    std::sort(found.begin(), found.end(),
              [](const ConvertInput& a, const ConvertInput& b) { return a.file < b.file; });
    out.inputs.insert(out.inputs.end(), found.begin(), found.end());
  }
  return out;
}
