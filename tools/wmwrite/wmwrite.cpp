// wmwrite: turns the wmwrite markup into a WordMARC document.
//
//   wmwrite IN.wmt -o OUT.wm      ('-' for standard input or output)
//
// Every error is one line on stderr, "FILE: reason" or "FILE:LINE: reason",
// with exit status 1, and no output file is written. A warning,
// "FILE:LINE: warning: reason", leaves the document written.
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "host/tool_io/input_source.h"
#include "host/tool_io/output_target.h"
#include "tools/wmwrite/markup.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Markup is held whole in memory, with the document it becomes, so it is
// bounded well below the 4 GiB a document can address; 1 GiB is far beyond
// any markup written by hand or by a script.
constexpr uint64_t kLargestMarkup = uint64_t{1} << 30;

// "" or the reason the source cannot be read.
std::string readSource(const std::string& name, std::string& source) {
  wmhost::InputSource in;
  wmhost::InputStatus status = in.open(name, kLargestMarkup);
  // A file is read into room made for it at once, never into twice its size.
  struct stat st {};
  if (status == wmhost::InputStatus::kOk && fstat(in.fd(), &st) == 0 && S_ISREG(st.st_mode))
    source.reserve(static_cast<size_t>(st.st_size));
  if (status == wmhost::InputStatus::kOk)
    status = in.readAll([&](const char* data, size_t size) {
      source.append(data, size);
      return true;
    });
  switch (status) {
    case wmhost::InputStatus::kOk: return {};
    case wmhost::InputStatus::kFolder: return "it is a folder";
    case wmhost::InputStatus::kDevice: return "a device, not markup";
    case wmhost::InputStatus::kSocket: return "a socket, not markup";
    case wmhost::InputStatus::kTooLarge: return "1 GiB or more, more markup than wmwrite reads";
    case wmhost::InputStatus::kCannotOpen:
    case wmhost::InputStatus::kReadFailed: return std::strerror(in.error());
    default: return "not a regular file";
  }
}

// Where the markup's manual is: installed beside this program's prefix, else
// (in a build tree) in the source tree; only a path that exists is named.
std::string markupManual() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  std::vector<fs::path> candidates{fs::path(WMF_SOURCE_MANUAL)};
  if (!ec)
    candidates.insert(candidates.begin(), exe.parent_path() / ".." / WMF_INSTALL_DOCDIR / "wmwrite.md");
  for (const fs::path& candidate : candidates) {
    std::error_code missing;
    if (fs::is_regular_file(candidate, missing)) return fs::weakly_canonical(candidate, missing).string();
  }
  return "share/doc/wmfilter/wmwrite.md under the install prefix";
}

int run(int argc, char** argv) {
  CLI::App app{"Turns wmwrite markup into a WordMARC document.", "wmwrite"};
  app.footer("The markup: " + markupManual() + " (and, in short, wmwrite(1)).");
  std::string input;
  std::string output;
  bool version = false;
  app.add_option("IN", input, "Markup source ('-': standard input)")->type_name("");
  app.add_option("-o,--output", output, "WordMARC document to write ('-': standard output)")
      ->type_name("OUT");
  app.add_flag("--version", version, "Show the version");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::string what = e.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr)
      what = "unexpected " + what.substr(what.find(": ") + 2);
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr)
      what = what.substr(0, what.find(':')) + " needs a value";
    std::cerr << "wmwrite: " << what << " (see wmwrite --help)\n";
    return kUsage;
  }
  if (version) {
    std::cout << "wmwrite (wmfilter) " WMF_VERSION "\n";
    return 0;
  }
  if (input.empty() || output.empty()) {
    std::cerr << "wmwrite: " << (input.empty() ? "no markup source given" : "no output given, -o OUT")
              << " (see wmwrite --help)\n";
    return kUsage;
  }
  const std::string shownInput = input == "-" ? "standard input" : input;

  std::string source;
  if (std::string why = readSource(input, source); !why.empty()) {
    std::cerr << shownInput << ": cannot read (" << why << ")\n";
    return kFailed;
  }
  // Editors on some systems begin UTF-8 text with a byte order mark.
  if (source.rfind("\xEF\xBB\xBF", 0) == 0) source.erase(0, 3);

  // The document is kept in the parts it is made in until it is known to be
  // whole, then written: nothing is written for markup with an error.
  std::vector<wmt::Bytes> document;
  std::vector<wmwrite::MarkupWarning> warnings;
  const auto markupError = wmwrite::translate(
      source, [&](wmt::Bytes&& part) { document.push_back(std::move(part)); }, &warnings);
  for (const wmwrite::MarkupWarning& w : warnings)
    std::cerr << shownInput << ":" << w.line << ": warning: " << w.reason << "\n";
  if (markupError) {
    std::cerr << shownInput << ":" << markupError->line << ": " << markupError->reason << "\n";
    return kFailed;
  }
  std::string().swap(source);
  wmhost::OutputTarget out;
  std::string error = out.open(output, wmhost::identifyInputs({input}));
  if (error.empty()) {
    for (wmt::Bytes& part : document) {
      out.stream().write(reinterpret_cast<const char*>(part.data()),
                         static_cast<std::streamsize>(part.size()));
      wmt::Bytes().swap(part);
    }
    error = out.commit();
  }
  if (!error.empty()) {
    std::cerr << (output == "-" ? "standard output" : output) << ": " << error << "\n";
    return kFailed;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "wmwrite: " << e.what() << "\n";
    return kFailed;
  }
}
