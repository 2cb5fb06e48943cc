// wmview: shows WordMARC documents, converts them, and shows how a host
// drives the filter (identify, info, chunks and restart points).
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include "cli/atomic_output.h"
#include "cli/batch_convert.h"
#include "cli/input_file.h"
#include "cli/pager.h"
#include "host/document_job.h"
#include "host/loader.h"

namespace {

constexpr int kFailed = 1;  // some document or the filter failed
constexpr int kUsage = 2;   // the command line is wrong

void fail(const std::string& what, const std::string& reason) {
  std::cerr << "wmview: " << what << ": " << reason << "\n";
}

std::string shownName(const std::string& file) { return file == "-" ? "standard input" : file; }

std::unique_ptr<wmhost::FilterLibrary> loadFilter(const std::string& override) {
  std::string error;
  auto lib = wmhost::FilterLibrary::loadDefault(override, error);
  if (!lib) std::cerr << "wmview: " << error << "\n";
  return lib;
}

bool terminalWantsColor(int fd) {
  if (!isatty(fd)) return false;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string(term) == "dumb") return false;
  return std::getenv("NO_COLOR") == nullptr;
}

struct ViewOptions {
  std::string file;
  std::string format = "text";
  std::string output;
  std::string color = "auto";
  bool noPager = false;
  bool chunked = false;
  int64_t chunk = -1;
};

int view(const wmhost::FilterLibrary& lib, const ViewOptions& o) {
  const auto format = wmhost::parseFormat(o.format);
  if (o.output.empty() && *format == wmhost::Format::Odt && isatty(STDOUT_FILENO)) {
    std::cerr << "wmview: -f odt writes a zip package: give -o FILE or redirect the output\n";
    return kUsage;
  }
  wmhost::RenderRequest request;
  request.format = *format;
  request.chunked = o.chunked;
  if (o.chunk >= 0) request.chunk = static_cast<uint64_t>(o.chunk);

  InputFile input;
  if (std::string e = input.open(o.file); !e.empty()) {
    fail(shownName(o.file), e);
    return kFailed;
  }
  const std::string& path = input.path();
  request.name = o.file == "-" ? "standard input" : std::filesystem::path(o.file).filename().string();

  if (!o.output.empty()) {
    request.style.color = o.color == "always";
    AtomicOutput out(o.output);
    if (std::string e = out.open(); !e.empty()) {
      fail(o.output, e);
      return kFailed;
    }
    if (std::string e = wmhost::renderDocument(lib, path, request, out.stream()); !e.empty()) {
      fail(shownName(o.file), e);
      return kFailed;
    }
    if (std::string e = out.commit(); !e.empty()) {
      fail(o.output, e);
      return kFailed;
    }
    return 0;
  }

  const bool terminal = isatty(STDOUT_FILENO) != 0;
  request.style.color = o.color == "always" || (o.color == "auto" && terminalWantsColor(STDOUT_FILENO));
  Pager pager;
  if (terminal && !o.noPager) {
    // Check the document before a pager takes the screen, so an error is seen.
    bool isWordMarc = false;
    if (std::string e = wmhost::identifyDocument(lib, path, isWordMarc); !e.empty() || !isWordMarc) {
      fail(shownName(o.file), e.empty() ? "not a WordMARC document" : e);
      return kFailed;
    }
    pager.start();
  }
  std::ios::sync_with_stdio(false);
  if (std::string e = wmhost::renderDocument(lib, path, request, std::cout); !e.empty()) {
    fail(shownName(o.file), e);
    return kFailed;
  }
  return 0;
}

int identify(const wmhost::FilterLibrary& lib, const std::vector<std::string>& files) {
  int status = 0;
  for (const std::string& file : files) {
    InputFile input;
    if (std::string e = input.open(file); !e.empty()) {
      fail(shownName(file), e);
      status = kFailed;
      continue;
    }
    const std::string& path = input.path();
    bool isWordMarc = false;
    if (std::string e = wmhost::identifyDocument(lib, path, isWordMarc); !e.empty()) {
      fail(shownName(file), e);
      status = kFailed;
      continue;
    }
    std::cout << shownName(file) << ": " << (isWordMarc ? "WordMARC document" : "not a WordMARC document")
              << "\n";
    if (!isWordMarc) status = kFailed;
  }
  return status;
}

int info(const wmhost::FilterLibrary& lib) {
  const VwOverlayIdEntry& id = lib.identity();
  std::cout << "filter: " << lib.path() << "\n";
  std::cout << "identity table: " << id.overlayId << " " << static_cast<unsigned>(id.fileType) << " "
            << std::string(id.typeName, strnlen(id.typeName, sizeof id.typeName)) << "\n";
  for (const wmhost::InfoAnswer& a : lib.info())
    std::cout << "info " << a.id << " (" << a.name << "): " << a.value << "\n";
  return 0;
}

int chunks(const wmhost::FilterLibrary& lib, const std::string& file, bool showPoints) {
  InputFile input;
  if (std::string e = input.open(file); !e.empty()) {
    fail(shownName(file), e);
    return kFailed;
  }
  const std::string& path = input.path();
  std::cout << "chunk  position  ends at       chars  text\n";
  const std::string error = wmhost::listChunks(lib, path, [showPoints](const wmhost::ChunkEntry& c) {
    char line[96];
    std::snprintf(line, sizeof line, "%5llu  %8u  %-11s  %6llu  ", static_cast<unsigned long long>(c.index),
                  c.streamPos, c.endOfData ? "end of data" : "paragraph",
                  static_cast<unsigned long long>(c.characters));
    std::cout << line << c.preview << "\n";
    if (showPoints) {
      // The restart point itself, as the host keeps it: 156 raw bytes.
      std::string hex = "       point ";
      for (uint8_t b : c.point) {
        static const char kDigits[] = "0123456789abcdef";
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
      }
      std::cout << hex << "\n";
    }
  });
  if (!error.empty()) {
    std::cout.flush();
    fail(shownName(file), error);
    return kFailed;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"wmview: show and convert WordMARC documents through libwmfilter.so", "wmview"};
  app.footer(
      "Examples:\n"
      "  wmview letter.wm                      show it (through $PAGER on a terminal)\n"
      "  wmview -f html -o letter.html letter.wm\n"
      "  wmview convert -f md -d out -j 8 archive/*.wm\n"
      "  wmview chunks letter.wm; wmview --chunk 3 letter.wm");
  std::string filterPath;
  app.add_option("--filter", filterPath,
                 "Path of libwmfilter.so (default: beside wmview, ../lib, the build tree)");

  ViewOptions view_;
  app.add_option("FILE", view_.file, "Document to show ('-' reads standard input)");
  app.add_option("-f,--format", view_.format, "Output format")
      ->check(CLI::IsMember({"text", "html", "md", "json", "trace", "odt", "fodt"}));
  app.add_option("-o,--output", view_.output,
                 "Write to OUT (whole or not at all) instead of standard output");
  app.add_option("--color", view_.color, "ANSI styles in text output")
      ->check(CLI::IsMember({"auto", "always", "never"}));
  app.add_flag("--no-pager", view_.noPager, "Never start a pager");
  app.add_flag("--chunked", view_.chunked,
               "Read chunk by chunk (a stop at every paragraph end), as a viewer does");
  app.add_option("--chunk", view_.chunk, "Render chunk K alone, from its restart point")
      ->check(CLI::NonNegativeNumber);

  std::vector<std::string> identifyFiles;
  CLI::App* identifyCmd =
      app.add_subcommand("identify", "Say of each file whether it is a WordMARC document");
  identifyCmd->add_option("FILE", identifyFiles, "Files")->required();
  identifyCmd->fallthrough();

  CLI::App* infoCmd = app.add_subcommand("info", "Show the filter's path and every VwGetInfo answer");
  infoCmd->fallthrough();

  BatchRequest batch;
  std::string batchFormat = "text";
  unsigned jobs = 1;
  CLI::App* convertCmd = app.add_subcommand("convert", "Convert documents into a folder");
  convertCmd->add_option("-f,--format", batchFormat, "Output format")
      ->check(CLI::IsMember({"text", "html", "md", "json", "trace", "odt", "fodt"}));
  convertCmd->add_option("-d,--dir", batch.outDir, "Output folder (made if missing)")->required();
  convertCmd->add_option("-j,--jobs", jobs, "Documents converted at once (0: one per processor)");
  convertCmd->add_option("FILE", batch.files, "Documents")->required();
  convertCmd->fallthrough();

  std::string chunksFile;
  CLI::App* chunksCmd =
      app.add_subcommand("chunks", "List the chunks of a document with their restart points");
  bool showPoints = false;
  chunksCmd->add_option("FILE", chunksFile, "Document")->required();
  chunksCmd->add_flag("--points", showPoints, "Also print each restart point, its 156 bytes in hex");
  chunksCmd->fallthrough();

  app.require_subcommand(0, 1);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "wmview: " << e.what() << " (see wmview --help)\n";
    return kUsage;
  }

  for (const std::string* name : {&view_.format, &batchFormat}) {
    const auto format = wmhost::parseFormat(*name);
    if (format && !wmhost::formatSupported(*format)) {
      std::cerr << "wmview: -f " << *name << ": " << wmhost::unsupportedFormatReason(*format) << "\n";
      return kUsage;
    }
  }

  if (app.got_subcommand(identifyCmd) || app.got_subcommand(infoCmd) || app.got_subcommand(convertCmd) ||
      app.got_subcommand(chunksCmd)) {
    auto lib = loadFilter(filterPath);
    if (!lib) return kFailed;
    if (app.got_subcommand(identifyCmd)) return identify(*lib, identifyFiles);
    if (app.got_subcommand(infoCmd)) return info(*lib);
    if (app.got_subcommand(chunksCmd)) return chunks(*lib, chunksFile, showPoints);
    batch.format = *wmhost::parseFormat(batchFormat);
    batch.jobs = jobs == 0 ? std::max(1u, std::thread::hardware_concurrency()) : jobs;
    batch.progress = isatty(STDERR_FILENO) != 0;
    const BatchResult r = convertBatch(*lib, batch);
    std::cout << "converted " << r.converted << " of " << batch.files.size() << " documents";
    if (r.failed != 0) std::cout << ", " << r.failed << " failed";
    std::cout << "\n";
    return r.failed == 0 ? 0 : kFailed;
  }

  if (view_.file.empty()) {
    std::cerr << "wmview: no document given (see wmview --help)\n";
    return kUsage;
  }
  auto lib = loadFilter(filterPath);
  if (!lib) return kFailed;
  return view(*lib, view_);
}
