// wmview: shows WordMARC documents, converts them, and shows how a host
// drives the filter (identify, info, chunks and restart points).
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <thread>

#include "cli/batch_convert.h"
#include "cli/command_line.h"
#include "cli/convert_inputs.h"
#include "cli/identify_command.h"
#include "cli/input_file.h"
#include "cli/pager.h"
#include "host/forensics/identification.h"
#include "host/render/presentation.h"
#include "host/session/conversion.h"
#include "host/session/document_job.h"
#include "host/session/loader.h"
#include "host/tool_io/output_target.h"
#include "host/tool_io/temporary_file.h"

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
  // NO_COLOR asks for no colour when it is set to anything but "".
  const char* noColor = std::getenv("NO_COLOR");
  return noColor == nullptr || *noColor == 0;
}

int version(const std::string& filterPath) {
  std::cout << "wmview (wmfilter) " WMF_VERSION "\n";
  std::string error;
  auto lib = wmhost::FilterLibrary::loadDefault(filterPath, error);
  if (!lib) {
    std::cout << "filter: none loaded (" << error << ")\n";
    return 0;
  }
  std::string date, time;
  for (const wmhost::InfoAnswer& a : lib->info()) {
    if (a.id == VW_INFO_BUILD_DATE) date = a.value;
    if (a.id == VW_INFO_BUILD_TIME) time = a.value;
  }
  // The library says no version of its own; its file name does
  // (libwmfilter.so.1.0.0, which the SONAME link points at).
  std::error_code ec;
  const std::string real = std::filesystem::canonical(lib->path(), ec).filename().string();
  const std::string prefix = "libwmfilter.so.";
  const std::string libraryVersion = real.rfind(prefix, 0) == 0 ? real.substr(prefix.size()) : "unknown";
  std::cout << "filter: " << lib->path() << ", version " << libraryVersion << ", built " << date << " "
            << time << "\n";
  return 0;
}

// One document of a view, ready to be read.
struct ViewInput {
  std::string file;  // as given
  std::unique_ptr<InputFile> input;
};

// Renders every input one after another into `out`; a failure is reported
// through `report` and the others go on, a document that ends inside a
// record through `warn` (through `report` when `strict`). Answers whether
// all succeeded.
template <typename Report, typename Warn>
bool renderAll(const wmhost::FilterLibrary& lib, const std::vector<ViewInput>& inputs,
               wmhost::RenderRequest request, bool strict, std::ostream& out, Report report, Warn warn) {
  bool ok = true;
  bool shown = false;
  for (const ViewInput& in : inputs) {
    request.name = in.file == "-" ? "standard input" : std::filesystem::path(in.file).filename().string();
    // Several documents in one output each come under a line naming it, as
    // head(1) names its files.
    if (inputs.size() > 1)
      request.heading = std::string(shown ? "\n" : "") + "==> " + shownName(in.file) + " <==\n";
    wmhost::RenderOutcome outcome;
    if (std::string e = wmhost::renderDocument(lib, in.input->path(), request, out, &outcome); !e.empty()) {
      report(in.file, e);
      ok = false;
      if (!out) break;  // nowhere left to write
      continue;
    }
    shown = true;
    if (outcome.endsInsideRecord) {
      if (strict) {
        report(in.file, wmhost::kEndsInsideRecord);
        ok = false;
      } else {
        warn(in.file, wmhost::kEndsInsideRecord);
      }
    }
  }
  return ok;
}

// The documents of a view, opened and, unless forced, identified: a file
// that cannot be opened or is not a WordMARC document is reported and left
// out (and `ok` cleared).
std::vector<ViewInput> openInputs(const std::vector<std::string>& files, bool force, bool& ok) {
  std::vector<ViewInput> inputs;
  for (const std::string& file : files) {
    auto input = std::make_unique<InputFile>();
    std::string e = input->open(file);
    if (e.empty() && !force) e = notWordMarcReason(input->path());
    if (!e.empty()) {
      fail(shownName(file), e);
      ok = false;
      continue;
    }
    inputs.push_back({file, std::move(input)});
  }
  return inputs;
}

void reportNow(const std::string& file, const std::string& e) { fail(shownName(file), e); }

// -o FILE: written whole or not at all.
int viewToFile(const wmhost::FilterLibrary& lib, const CommandLine& line, wmhost::RenderRequest request,
               const std::vector<std::string>& files, const std::vector<ViewInput>& inputs, bool ok) {
  if (!ok && inputs.empty()) return kFailed;
  request.style.color = line.color == "always";
  bool rendered = false;
  bool outputsFault = false;
  const std::string e = wmhost::writeOutput(
      line.output, wmhost::identifyInputs(files), false,
      [&](wmhost::OutputTarget& out) {
        // A failed write is the output's fault, and named by the output.
        rendered = renderAll(
            lib, inputs, request, line.strict, out.stream(),
            [&](const std::string& file, const std::string& why) {
              if (out.writeError().empty()) reportNow(file, why);
            },
            reportNow);
        // Each document's failure is said already; the output is not put in place.
        return rendered && ok ? std::string() : std::string("not every document was rendered");
      },
      nullptr, outputsFault);
  if (outputsFault) {
    fail(line.output, e);
    return kFailed;
  }
  return e.empty() ? 0 : kFailed;
}

// Through a pager on a terminal. The documents are checked before the
// pager takes the screen, so an error is seen; what goes wrong while it
// has the screen is said once it is gone.
int viewThroughPager(const wmhost::FilterLibrary& lib, const CommandLine& line,
                     const wmhost::RenderRequest& request, std::vector<ViewInput>& inputs, bool ok) {
  std::vector<ViewInput> shown;
  for (ViewInput& in : inputs) {
    bool isWordMarc = false;
    if (std::string e = wmhost::identifyDocument(lib, in.input->path(), isWordMarc);
        !e.empty() || !isWordMarc) {
      fail(shownName(in.file), e.empty() ? "not a WordMARC document" : e);
      ok = false;
      continue;
    }
    shown.push_back(std::move(in));
  }
  if (shown.empty()) return kFailed;

  Pager pager;
  std::string why;
  if (!pager.start(why)) {
    if (!why.empty()) std::cerr << "wmview: " << why << "; showing the document directly\n";
    return renderAll(lib, shown, request, line.strict, std::cout, reportNow, reportNow) && ok ? 0 : kFailed;
  }
  std::vector<std::pair<std::string, std::string>> later, warnings;
  renderAll(
      lib, shown, request, line.strict, pager.stream(),
      [&](const std::string& file, const std::string& e) { later.emplace_back(file, e); },
      [&](const std::string& file, const std::string& e) { warnings.emplace_back(file, e); });
  if (!pager.finish(why)) {
    // The pager showed nothing it can be trusted with: show it here.
    std::cerr << "wmview: " << why << "; showing the document directly\n";
    later.clear();
    if (!renderAll(lib, shown, request, line.strict, std::cout, reportNow, reportNow)) return kFailed;
    return ok ? 0 : kFailed;
  }
  for (const auto& [file, w] : warnings) fail(shownName(file), w);
  for (const auto& [file, e] : later) {
    // A pager the user left early takes no more output; that is no failure.
    if (e == wmhost::kCannotWriteOutput) continue;
    fail(shownName(file), e);
    ok = false;
  }
  return ok ? 0 : kFailed;
}

int view(const wmhost::FilterLibrary& lib, const CommandLine& line) {
  const bool toTerminal = (line.output.empty() || line.output == "-") && isatty(STDOUT_FILENO);
  if (line.format == wmhost::Format::Odt && toTerminal) {
    std::cerr << "wmview: -f odt writes a zip package: give -o FILE or redirect the output\n";
    return kUsage;
  }
  if (line.format == wmhost::Format::Pdf && toTerminal) {
    std::cerr << "wmview: -f pdf writes a PDF file: give -o FILE or redirect the output\n";
    return kUsage;
  }
  if (line.format == wmhost::Format::Png && toTerminal) {
    std::cerr << "wmview: -f png writes a PNG picture: give -o FILE or redirect the output\n";
    return kUsage;
  }
  wmhost::RenderRequest request;
  request.format = line.format;
  request.chunked = line.chunked;
  request.chunk = line.chunk;
  request.style.pandocApiMinor = line.pandocApiMinor;
  request.style.damageNote = line.damageNote;
  request.style.picture = line.picture;
  // Every output here is a stream of our own, so reading and writing a
  // large document may overlap: unless -j 1 asks for one thread (many views
  // run side by side), or under a limit of address space, which a second
  // thread's stack and allocator arena would take a part of.
  rlimit space{};
  request.renderInBackground =
      line.jobs != 1 && getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur == RLIM_INFINITY;

  std::vector<std::string> files = line.files;
  if (files.empty()) files.push_back("-");
  if (files.size() > 1 && !wmhost::formatHoldsSeveral(line.format)) {
    std::cerr << "wmview: -f " << wmhost::formatName(line.format) << " holds one document, not "
              << files.size() << ": convert several with 'wmview convert -f "
              << wmhost::formatName(line.format) << " -d DIR'\n";
    return kUsage;
  }
  bool ok = true;
  std::vector<ViewInput> inputs = openInputs(files, line.force, ok);
  if (!line.output.empty() && line.output != "-") return viewToFile(lib, line, request, files, inputs, ok);

  if (std::string e = wmhost::checkStandardOutput(wmhost::identifyInputs(files)); !e.empty()) {
    fail("standard output", e);
    return kFailed;
  }
  std::ios::sync_with_stdio(false);
  const bool terminal = isatty(STDOUT_FILENO) != 0 && line.output.empty();
  request.style.color = line.color == "always" || (line.color == "auto" && terminalWantsColor(STDOUT_FILENO));
  if (terminal && !line.noPager) return viewThroughPager(lib, line, request, inputs, ok);
  return renderAll(lib, inputs, request, line.strict, std::cout, reportNow, reportNow) && ok ? 0 : kFailed;
}

int filterReport(const wmhost::FilterLibrary& lib) {
  const VwOverlayIdEntry& id = lib.identity();
  std::cout << "filter: " << lib.path() << "\n";
  std::cout << "identity table: " << id.overlayId << " " << static_cast<unsigned>(id.fileType) << " "
            << std::string(id.typeName, strnlen(id.typeName, sizeof id.typeName)) << "\n";
  for (const wmhost::InfoAnswer& a : lib.info())
    std::cout << "info " << a.id << " (" << a.name << "): " << a.value << "\n";
  return 0;
}

// The identification of the file `file` names, opened at `path`. One that
// is not a WordMARC document is refused, with the reason, unless `force`.
std::optional<wmhost::Identification> identifyForReading(const std::string& path, const std::string& file,
                                                         bool force, bool& refused) {
  std::string unread;  // the session says why, when it reads the file
  std::optional<wmhost::Identification> id = wmhost::identifyFile(path, unread);
  refused = !force && id && id->verdict == wmhost::Verdict::not_wordmarc;
  if (refused) fail(shownName(file), verdictLine(*id));
  return id;
}

int chunks(const wmhost::FilterLibrary& lib, const std::string& file, bool showPoints, bool force) {
  InputFile input;
  if (std::string e = input.open(file); !e.empty()) {
    fail(shownName(file), e);
    return kFailed;
  }
  const std::string& path = input.path();
  bool refused = false;
  identifyForReading(path, file, force, refused);
  if (refused) return kFailed;
  std::cout << "chunk  position  ends at       chars  text\n";
  const std::string error = wmhost::listChunks(lib, path, [showPoints](const wmhost::ChunkEntry& c) {
    char text[96];
    std::snprintf(text, sizeof text, "%5llu  %8u  %-11s  %6llu  ", static_cast<unsigned long long>(c.index),
                  c.streamPos, c.endOfData ? "end of data" : "paragraph",
                  static_cast<unsigned long long>(c.characters));
    std::cout << text << c.preview << "\n";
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

// "" or why nothing can be written into `dir`: said once, not once per file.
std::string prepareOutputFolder(const std::string& dir) {
  std::error_code ec;
  if (std::filesystem::exists(dir, ec) && !std::filesystem::is_directory(dir, ec)) return "is not a folder";
  std::filesystem::create_directories(dir, ec);
  if (ec) return "cannot make the folder (" + ec.message() + ")";
  if (access(dir.c_str(), W_OK | X_OK) != 0)
    return std::string("cannot write into the folder (") + std::strerror(errno) + ")";
  return {};
}

int convert(const wmhost::FilterLibrary& lib, const CommandLine& line) {
  ConvertInputs found = collectConvertInputs(line.files, line.recursive, line.force);
  if (!found.error.empty()) {
    std::cerr << "wmview: " << found.error << "\n";
    return line.recursive ? kFailed : kUsage;
  }
  for (const ConvertRefusal& r : found.refused) fail(r.file, r.reason);
  for (const auto* list : {&found.notRegular, &found.unreadable})
    for (const ConvertRefusal& r : *list) fail(r.file, r.reason);
  BatchRequest batch;
  batch.format = line.format;
  batch.style.pandocApiMinor = line.pandocApiMinor;
  batch.style.damageNote = line.damageNote;
  batch.style.picture = line.picture;
  batch.outDir = line.outDir;
  batch.keepExtension = line.keepExtension;
  for (ConvertInput& in : found.inputs) {
    batch.files.push_back(std::move(in.file));
    batch.relativeNames.push_back(std::move(in.relative));
  }
  wmhost::deferStopSignals();
  wmhost::ConversionReport report;
  if (!line.report.empty()) {
    std::vector<std::string> read = batch.files;
    for (const auto* list : {&found.skipped, &found.refused})
      for (const ConvertRefusal& r : *list) read.push_back(r.file);
    if (std::string e = report.open(line.report, wmhost::identifyInputs(read)); !e.empty()) {
      fail(line.report, e);
      return kFailed;
    }
    batch.report = &report;
    batch.keep.push_back(line.report);
  }
  // Made once the report is open, so that a report that cannot be written
  // leaves no empty output folder behind.
  if (std::string e = prepareOutputFolder(line.outDir); !e.empty()) {
    fail(line.outDir, e);
    return kFailed;
  }
  if (report.isOpen()) {
    // The files not WordMARC have their lines first: named ones, then those
    // found in the folders.
    for (const auto* list : {&found.refused, &found.skipped}) {
      for (const ConvertRefusal& r : *list) report.write(wmhost::notADocument(r.file, r.reason));
    }
    // Files not read, as identify says them: failed, but for links to
    // folders, which are not followed by design.
    const auto notRead = [&](const ConvertRefusal& r, const char* status) {
      wmhost::ConversionRecord row;
      row.input = r.file;
      row.verdict = wmhost::kUnidentified;
      row.status = status;
      row.reason = r.reason;
      report.write(row);
    };
    for (const auto* list : {&found.notRegular, &found.unreadable})
      for (const ConvertRefusal& r : *list) notRead(r, wmhost::kFailed);
    for (const ConvertRefusal& r : found.linksToFolders) notRead(r, wmhost::kSkipped);
  }
  batch.jobs = line.jobs != 0 ? line.jobs : std::max(1u, std::thread::hardware_concurrency());
  batch.progress = isatty(STDERR_FILENO) != 0;
  batch.strict = line.strict;
  batch.force = line.force;
  batch.existing = line.skipExisting ? wmhost::ExistingOutput::Skip
                   : line.update     ? wmhost::ExistingOutput::Update
                                     : wmhost::ExistingOutput::Replace;
  const auto summary = [&](const BatchResult& r, bool stopped) {
    wmhost::ConversionCounts counts;
    counts.interrupted = stopped;
    counts.documents = batch.files.size() - r.notWordMarc;
    counts.converted = r.converted;
    counts.failed = r.failed;
    counts.outputThere = r.skipped;
    counts.endInsideRecord = r.endInsideRecord;
    counts.notDone = r.notDone;
    counts.notWordMarc = found.skipped.size() + found.refused.size() + r.notWordMarc;
    counts.filesNotRead = found.notRegular.size();
    counts.linksNotFollowed = found.linksToFolders.size();
    counts.foldersNotRead = found.unreadable.size();
    std::cerr << "wmview: " << wmhost::summaryLine(counts) << "\n";
    bool ok = r.failed == 0 && r.notWordMarc == 0 && found.refused.empty() && found.notRegular.empty() &&
              found.unreadable.empty();
    if (std::string e = report.close(); !e.empty()) {
      fail(line.report, e);
      ok = false;
    }
    return ok;
  };
  // Ctrl-C puts in place what is written, reports the rest as not done and
  // ends the run as the signal would; a second one ends it at once.
  batch.onStop = [&](const BatchResult& r) {
    summary(r, true);
    wmhost::endBySignal(wmhost::stopRequested());
  };
  const BatchResult r = convertBatch(lib, batch);
  return summary(r, false) ? 0 : kFailed;
}

std::string codeList(const std::set<int32_t>& codes, const char* (*nameOf)(int32_t)) {
  if (codes.empty()) return "none";
  std::string out;
  for (int32_t c : codes) {
    if (!out.empty()) out += ", ";
    const char* name = nameOf(c);
    out += std::string(name != nullptr ? name : "code") + " (" + std::to_string(c) + ")";
  }
  return out;
}

const char* attributeName(int32_t code) {
  const wmhost::AttributeStyle* s = wmhost::attributeStyle(code);
  return s != nullptr ? s->name : nullptr;
}
const char* specialName(int32_t code) {
  const wmhost::SpecialStyle* s = wmhost::specialStyle(code);
  return s != nullptr ? s->name : nullptr;
}
const char* modeName(int32_t mode) { return wmhost::paragraphModeStyle(mode).name; }

int describe(const wmhost::FilterLibrary& lib, const std::string& file, bool force) {
  InputFile input;
  if (std::string e = input.open(file); !e.empty()) {
    fail(shownName(file), e);
    return kFailed;
  }
  bool refused = false;
  const std::optional<wmhost::Identification> id = identifyForReading(input.path(), file, force, refused);
  if (refused) return kFailed;
  wmhost::DocumentFacts facts;
  if (std::string e = wmhost::describeDocument(lib, input.path(), facts); !e.empty()) {
    fail(shownName(file), e);
    return kFailed;
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(input.path(), ec);
  std::cout << "file: " << shownName(file) << "\n";
  if (!facts.isWordMarc) {
    std::cout << "type: not a WordMARC document\n";
    if (!ec) std::cout << "size: " << size << " bytes\n";
    return kFailed;
  }
  const VwFileInfo& fi = facts.fileInfo;
  std::cout << "type: WordMARC document (file type " << fi.fileType << ", class " << fi.fileClass << ", "
            << std::string(fi.typeName, strnlen(fi.typeName, sizeof fi.typeName)) << ")\n";
  if (id) std::cout << "identification: " << verdictLine(*id) << "\n";
  if (!ec) std::cout << "size: " << size << " bytes\n";
  std::cout << "paragraphs: " << facts.paragraphs << "\n";
  std::cout << "chunks: " << facts.chunks << "\n";
  std::cout << "characters: " << facts.characters << "\n";
  if (facts.leftMargin)
    std::cout << "margins (twips): left " << *facts.leftMargin << ", right " << *facts.rightMargin << "\n";
  if (facts.lineSpacing) {
    const double lines = *facts.lineSpacing / double(wmhost::kTwipsPerLine);
    char shown[48];
    std::snprintf(shown, sizeof shown, "%d twips (%g line%s)", *facts.lineSpacing, lines,
                  lines == 1 ? "" : "s");
    std::cout << "line spacing: " << shown << "\n";
  }
  std::cout << "tab stops (twips):";
  if (facts.tabs.empty()) std::cout << " none";
  for (size_t i = 0; i < facts.tabs.size(); ++i) {
    const TabStopRec& t = facts.tabs[i];
    std::cout << (i == 0 ? " " : ", ") << t.position;
    if (t.type == VW_TAB_ALIGNED) {
      std::string c;
      wmhost::appendDocumentChar(c, static_cast<unsigned char>(t.alignChar), true);
      std::cout << " aligned on '" << c << "'";
    }
  }
  std::cout << "\n";
  std::cout << "attributes: " << codeList(facts.attributes, attributeName) << "\n";
  std::cout << "special characters: " << codeList(facts.specials, specialName) << "\n";
  std::cout << "paragraph modes other than normal: " << codeList(facts.paragraphModes, modeName) << "\n";
  std::cout << "ends inside a record: " << (facts.endsInsideRecord ? "yes (truncated?)" : "no") << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const ParseOutcome parsed = parseCommandLine(argc, argv);
  if (!parsed.line) return parsed.status;
  const CommandLine& line = *parsed.line;
  if (line.version) return version(line.filterPath);
  if (line.command == Command::View && line.files.empty() && isatty(STDIN_FILENO)) {
    std::cerr << "wmview: no document given (see wmview --help)\n";
    return kUsage;
  }

  auto lib = loadFilter(line.filterPath);
  if (!lib) return kFailed;
  switch (line.command) {
    case Command::View: return view(*lib, line);
    case Command::Identify: return identifyFiles(*lib, line.files, line.recursive, line.listFormat);
    case Command::Info:
      return line.files.empty() || line.filterOnly ? filterReport(*lib)
                                                   : describe(*lib, line.files[0], line.force);
    case Command::Convert: return convert(*lib, line);
    case Command::Chunks: return chunks(*lib, line.files[0], line.showPoints, line.force);
  }
  return kFailed;
}
