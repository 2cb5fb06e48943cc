/*
 * Sorts the arguments of a conversion into documents to convert and lists of what is left out,
 * each entry with its reason. A file named is checked by notWordMarcReason; a folder is walked by
 * walkTree and, unless forced, the files found are checked one by one with isWordMarcFile. Only a
 * problem with a folder named ends the collection early, through the error field.
 */
#include "cli/convert_inputs.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "cli/identify_command.h"
#include "cli/tree_walk.h"
#include "host/tool_io/long_path.h"

namespace fs = std::filesystem;

namespace {

// A FIFO, device or socket, through any link.
bool isSpecialFile(const fs::path& p) {
  std::error_code ec;
  const fs::file_type t = fs::status(p, ec).type();
  // A status that cannot be read answers false, so such a file is not reported as special.
  return !ec && t != fs::file_type::regular && t != fs::file_type::directory && t != fs::file_type::not_found;
}

}  // namespace

ConvertInputs collectConvertInputs(const std::vector<std::string>& args, bool recursive, bool force) {
  ConvertInputs out;
  for (const std::string& arg : args) {
    std::error_code ec;
    const wmhost::ShortPath named(arg);
    // A dash means standard input even where a folder has that name.
    if (arg == "-" || !fs::is_directory(named.path(), ec)) {
      if (std::string why = force || arg == "-" ? "" : notWordMarcReason(named.path()); !why.empty()) {
        out.refused.push_back({arg, why});
        continue;
      }
      out.inputs.push_back({arg, fs::path(arg).filename().string()});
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
      if (f.linkToFolder) {
        out.linksToFolders.push_back({f.path, kLinkToFolderNotFollowed});
        continue;
      }
      // The walk names each file as the folder named, then its path in it.
      const size_t under = f.path.find_first_not_of('/', arg.size());
      // With docs named, docs/a/b.doc gives position 5 and so a/b.doc.
      const fs::path relative = f.path.substr(under == std::string::npos ? f.path.size() : under);
      ConvertInput input{f.path, relative.string()};
      if (!force) {
        const wmhost::ShortPath reach(f.path);
        std::string unread;
        wmhost::Identification none;
        const std::optional<bool> wordMarc = wmhost::isWordMarcFile(reach.path(), unread, none);
        // A regular file that gives no verdict falls through to the inputs, so its failure is left
        // to the conversion.
        if (!wordMarc && isSpecialFile(reach.path())) {
          out.notRegular.push_back({input.file, unread});
          continue;
        }
        if (wordMarc && !*wordMarc) {
          out.skipped.push_back({input.file, wmhost::verdictLine(none)});
          continue;
        }
      }
      out.inputs.push_back(std::move(input));
    }
  }
  return out;
}
