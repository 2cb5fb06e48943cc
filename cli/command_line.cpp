/*
 * Turns the argument vector into a CommandLine to run, or into an exit status when there is
 * nothing to run. CLI11 separates options, files and command; values with a limited choice or
 * range are taken as text and judged here afterwards, because what is allowed can depend on the
 * command and on the format. The order is fixed: parse, settle the command, refuse options foreign
 * to it, read the values with -f first, then check what the command itself requires. The first
 * fault found ends the parse with one line on standard error.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <iostream>
#include <map>
#include <set>
#include <string>

#include "host/session/conversion_report.h"

namespace {

// The exit status for a refused command line, and also for a known format that cannot be written.
constexpr int kUsage = 2;

// The lambda takes unsigned char because tolower is undefined for negative values, which a plain
// char above 127 can be.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// True only when the whole text is one number that fits T. from_chars skips no spaces and takes no
// plus sign, nor a minus for an unsigned T. "12x" stops at the x, so p differs from end and the
// answer is false, although value already holds 12: callers must not use value after a false.
template <typename T>
bool parseNumber(const std::string& text, T& value) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && p == end && !text.empty();
}

std::string formatList() {
  std::string out;
  const auto names = wmhost::formatNames();
  // Three names a, b, c come out as "a, b and c": the last index has i + 1 == 3 and takes " and ".
  // The test for i == 0 stands first, so a single name gets no separator.
  for (size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + std::string(names[i]);
  return out;
}

// The words complete "... does not apply to", hence "viewing" for the command that has no word of
// its own.
const char* commandName(Command c) {
  switch (c) {
    case Command::View: return "viewing";
    case Command::Identify: return "identify";
    case Command::Info: return "info";
    case Command::Convert: return "convert";
    case Command::Chunks: return "chunks";
  }
  return "?";
}

// One sentence for each way CLI11 can refuse a command line.
std::string sentence(const CLI::ParseError& e) {
  // The cuts below rely on the wording of CLI11's messages, so a CLI11 upgrade can change what
  // they yield. Where a separator is not found, they fall back to a longer piece of the message.
  std::string what = e.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    const size_t colon = what.find(": ");
    const std::string args = colon == std::string::npos ? what : what.substr(colon + 2);
    // Several leftover arguments arrive in one string, and the first one alone decides between the
    // two wordings.
    return (args.rfind("-", 0) == 0 ? "unknown option " : "unexpected argument ") + args;
  }
  if (dynamic_cast<const CLI::ConversionError*>(&e) != nullptr) {
    // Every value is read as text, so only a flag given a value gets here.
    const size_t from = what.find(": ") == std::string::npos ? 0 : what.find(": ") + 2;
    // From "Could not convert: --strict = x" this keeps "--strict": `from` is 19, just after the
    // colon and space, and the length runs up to " = ". Without " = " the length is still larger
    // than the text, so substr takes the rest.
    return what.substr(from, what.find(" = ") - from) + " takes no value";
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
    // The option's name stands before the first colon of the message.
    return what.substr(0, what.find(':')) + " needs a value";
  }
  // The full stop goes because usage() appends its hint in brackets to the sentence.
  if (!what.empty() && what.back() == '.') what.pop_back();
  return what;
}

}  // namespace

// A CommandLine comes with status 0; without one, the status is the one to exit with. The options
// are bound by reference to `line` and to the local strings, which app.parse fills, so these must
// stay alive and in place until it returns.
ParseOutcome parseCommandLine(int argc, char** argv) {
  CLI::App app{"wmview: show and convert WordMARC documents through libwmfilter.so", "wmview"};
  app.footer(
      "Every option may stand before or after the command.\n"
      "Examples:\n"
      "  wmview letter.wm                      show it (through the pager on a terminal)\n"
      "  wmview -f html -o letter.html letter.wm\n"
      "  wmview convert -f md -d out -r archive\n"
      "  wmview identify -r -f csv archive     a verdict on every file, as CSV\n"
      "  wmview info letter.wm; wmview chunks letter.wm; wmview --chunk 3 letter.wm\n"
      "See wmview(1).");
  CommandLine line;
  // Raw texts, read after the parse; an empty one counts as not given and leaves the field in
  // `line` at its initial value.
  std::string format, chunk, jobs;
  app.add_option("FILE", line.files, "Documents ('-' or none: standard input when it is not a terminal)")
      ->type_name("");
  app.add_option("--filter", line.filterPath,
                 "Path of libwmfilter.so (default: beside wmview, ../lib, the loader's path)")
      ->type_name("PATH");
  app.add_flag("--version", line.version, "Show the versions of wmview and of the filter");
  app.add_option("-f,--format", format,
                 "Output format: " + formatList() + " (any case); identify: text, csv or json")
      ->type_name("FORMAT");
  app.add_option("-o,--output", line.output, "Write to OUT ('-': standard output) instead of the terminal")
      ->type_name("OUT");
  app.add_option("--color", line.color, "ANSI styles in text output: auto, always or never")
      ->type_name("WHEN");
  std::string pandocApi;
  app.add_option("--pandoc-api", pandocApi,
                 "-f pandoc: the pandoc-types API to write, 1.22 (pandoc 2.17 on) or 1.23 (pandoc 3)")
      ->type_name("VERSION");
  std::string damageNote;
  app.add_option("--damage-note", damageNote,
                 "A cut document's closing line that says so: auto (in html, pdf, odt, fodt and pandoc), "
                 "always (in text and Markdown too) or never")
      ->type_name("WHEN");
  std::string page, size;
  app.add_option("--page", page, "-f png and svg: draw page N (default: the first)")->type_name("N");
  app.add_option("--size", size,
                 "-f png and svg: pixels of the page's longer side, " +
                     std::to_string(wmhost::PagePicture::kSmallest) + " to " +
                     std::to_string(wmhost::PagePicture::kLargest) + " (default " +
                     std::to_string(wmhost::PagePicture::kDefaultSize) + ", 96 an inch)")
      ->type_name("PIXELS");
  app.add_flag("--no-pager", line.noPager, "Never start a pager");
  app.add_flag("--chunked", line.chunked,
               "Read chunk by chunk (a stop at every paragraph end), as a viewer does");
  app.add_option("--chunk", chunk, "Render chunk K alone, from its restart point")->type_name("K");
  app.add_flag("--strict", line.strict, "Fail (status 1) on a document that ends inside a record");
  app.add_option("-d,--dir", line.outDir, "convert: output folder (made if missing)")->type_name("DIR");
  app.add_option("-j,--jobs", jobs,
                 "convert: documents converted at once (default: one per processor); viewing: 1 reads "
                 "and renders on one thread")
      ->type_name("N");
  app.add_flag("-r,--recursive", line.recursive,
               "convert, identify: walk folders (convert mirrors their tree under -d)");
  app.add_flag("--force", line.force,
               "Read a file through the filter even when it is not a WordMARC document");
  app.add_option("--report", line.report,
                 "convert: a line per file into FILE, CSV (.csv) or JSON Lines (.jsonl), as the run goes")
      ->type_name("FILE");
  app.add_flag("--skip-existing", line.skipExisting, "convert: leave a file whose output is already there");
  app.add_flag("--update", line.update, "convert: convert a file only when its output is missing or older");
  app.add_flag("--keep-extension", line.keepExtension,
               "convert: keep the input's extension in its output's name (a.wm: a.wm.txt)");
  app.add_flag("--points", line.showPoints, "chunks: also print each restart point, its 156 bytes in hex");
  app.add_flag("--filter-only", line.filterOnly, "info: show the filter's report even when a file is named");

  // A new command needs an entry here and in kHelp, whose at() throws without one, a case in
  // commandName and in the last switch, and its place in the sets of `uses`.
  const std::map<std::string, Command> commands = {{"identify", Command::Identify},
                                                   {"info", Command::Info},
                                                   {"convert", Command::Convert},
                                                   {"chunks", Command::Chunks}};
  std::map<const CLI::App*, Command> byApp;
  // Files named after the command: its own positional, so that "--" before
  // a name that starts with "-" works there too.
  std::vector<std::string> commandFiles;
  for (const auto& [name, c] : commands) {
    static const std::map<Command, const char*> kHelp = {
        {Command::Identify, "Say of each file whether it is a WordMARC document, and why (-r: folders too)"},
        {Command::Info, "Describe a document, or with no file the filter and every VwGetInfo answer"},
        {Command::Convert, "Convert documents (-r: folders too) into the folder -d"},
        {Command::Chunks, "List the chunks of a document with their restart points"}};
    CLI::App* sub = app.add_subcommand(name, kHelp.at(c));
    // Options are registered on the app alone; fallthrough hands those a command does not know up
    // to it, which lets them stand after the command.
    sub->fallthrough();
    // The commands can share one vector because at most one of them is accepted per run.
    sub->add_option("FILE", commandFiles, "Documents, files or folders")->type_name("");
    byApp[sub] = c;
  }
  app.require_subcommand(0, 1);

  auto usage = [](const std::string& what) {
    std::cerr << "wmview: " << what << " (see wmview --help)\n";
    return ParseOutcome{std::nullopt, kUsage};
  };
  // Both help exceptions derive from ParseError, so they must be caught before it, or a request
  // for help would be reported as a mistake. app.exit prints the help and gives its status.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return {std::nullopt, app.exit(e)};
  } catch (const CLI::CallForAllHelp& e) {
    return {std::nullopt, app.exit(e)};
  } catch (const CLI::ParseError& e) {
    return usage(sentence(e));
  }
  // Files taken by the app's own positional come first, then those given to the command; later
  // code sees one list.
  line.files.insert(line.files.end(), commandFiles.begin(), commandFiles.end());
  // Leaves before the checks below, so --version works beside options or file counts they would
  // refuse. What CLI11 itself refuses is still an error.
  if (line.version) return {line, 0};
  for (const auto& [sub, c] : byApp)
    if (app.got_subcommand(sub)) line.command = c;

  // Which command uses which option; any other given is a mistake.
  struct Use {
    // Must be a name registered above, since get_option throws on an unknown one.
    const char* option;  // as the user knows it
    std::set<Command> commands;
  };
  // An option without an entry here is accepted with every command, as --filter is.
  const Use uses[] = {
      {"-f", {Command::View, Command::Convert, Command::Identify}},
      {"-o", {Command::View}},
      {"--color", {Command::View}},
      {"--pandoc-api", {Command::View, Command::Convert}},
      {"--damage-note", {Command::View, Command::Convert}},
      {"--page", {Command::View, Command::Convert}},
      {"--size", {Command::View, Command::Convert}},
      {"--no-pager", {Command::View}},
      {"--chunked", {Command::View}},
      {"--chunk", {Command::View}},
      {"--strict", {Command::View, Command::Convert}},
      {"-d", {Command::Convert}},
      {"-j", {Command::View, Command::Convert}},
      {"-r", {Command::Convert, Command::Identify}},
      {"--force", {Command::View, Command::Info, Command::Convert, Command::Chunks}},
      {"--report", {Command::Convert}},
      {"--skip-existing", {Command::Convert}},
      {"--update", {Command::Convert}},
      {"--keep-extension", {Command::Convert}},
      {"--points", {Command::Chunks}},
      {"--filter-only", {Command::Info}},
  };
  // For "wmview info --page 2 a.wm", --page has count 1 and its set lacks Info, so the answer is
  // "--page does not apply to info".
  for (const Use& u : uses) {
    if (app.get_option(u.option)->count() == 0 || u.commands.count(line.command) != 0) continue;
    return usage(std::string(u.option) + " does not apply to " + commandName(line.command));
  }

  // Under identify, -f chooses the form of the list and line.format stays untouched; elsewhere it
  // names a document format.
  if (!format.empty() && line.command == Command::Identify) {
    static const std::map<std::string, ListFormat> kListFormats = {
        {"text", ListFormat::Text}, {"csv", ListFormat::Csv}, {"json", ListFormat::Json}};
    const auto it = kListFormats.find(lower(format));
    if (it == kListFormats.end()) return usage("identify writes -f text, csv or json, not '" + format + "'");
    line.listFormat = it->second;
  } else if (!format.empty()) {
    const auto f = wmhost::parseFormat(lower(format));
    if (!f) return usage("unknown format '" + format + "'; the formats are " + formatList());
    if (!wmhost::formatSupported(*f)) {
      // Not a mistake on the command line: --help would not help.
      std::cerr << "wmview: -f " << lower(format) << ": " << wmhost::unsupportedFormatReason(*f) << "\n";
      return ParseOutcome{std::nullopt, kUsage};
    }
    line.format = *f;
  }
  // Checked even when --color was not given, so the field's initial value must be one of the three
  // words. It is stored in lower case for later comparisons.
  line.color = lower(line.color);
  if (line.color != "auto" && line.color != "always" && line.color != "never")
    return usage("--color must be auto, always or never");
  if (!damageNote.empty()) {
    static const std::map<std::string, wmhost::DamageNote> kWhen = {{"auto", wmhost::DamageNote::Auto},
                                                                    {"always", wmhost::DamageNote::Always},
                                                                    {"never", wmhost::DamageNote::Never}};
    const auto it = kWhen.find(lower(damageNote));
    if (it == kWhen.end()) return usage("--damage-note must be auto, always or never");
    line.damageNote = it->second;
  }
  if (!pandocApi.empty()) {
    if (pandocApi != "1.22" && pandocApi != "1.23") return usage("--pandoc-api must be 1.22 or 1.23");
    // Looks at line.format, so it has to follow the reading of -f, as does `picture` below.
    if (line.format != wmhost::Format::Pandoc) return usage("--pandoc-api goes with -f pandoc");
    line.pandocApiMinor = pandocApi == "1.22" ? 22 : 23;
  }
  const bool picture = line.format == wmhost::Format::Png || line.format == wmhost::Format::Svg;
  if (!page.empty()) {
    if (!parseNumber(page, line.picture.page) || line.picture.page == 0)
      return usage("--page must be 1 or more");
    if (!picture) return usage("--page goes with -f png or svg");
  }
  if (!size.empty()) {
    // A reference, so the range test sees the size that parseNumber has just written; || makes
    // sure the parse comes first.
    const auto& p = line.picture;
    if (!parseNumber(size, line.picture.size) || p.size < p.kSmallest || p.size > p.kLargest)
      return usage("--size must be " + std::to_string(p.kSmallest) + " to " + std::to_string(p.kLargest) +
                   " pixels");
    if (!picture) return usage("--size goes with -f png or svg");
  }
  if (!chunk.empty()) {
    uint64_t k = 0;
    // Chunks count from 0, unlike pages, so 0 is accepted here.
    if (!parseNumber(chunk, k)) return usage("--chunk must be 0 or more");
    line.chunk = k;
  }
  if (!jobs.empty()) {
    unsigned j = 0;
    // A number too large for unsigned fails in parseNumber and gets the same message as 0.
    if (!parseNumber(jobs, j) || j == 0) return usage("-j must be 1 or more");
    line.jobs = j;
  }

  switch (line.command) {
    case Command::Convert:
      if (line.outDir.empty()) return usage("convert needs an output folder, -d DIR");
      if (line.files.empty()) return usage("convert needs at least one document");
      // Only convert needs this test: the table above has already refused both options for the
      // other commands.
      if (line.skipExisting && line.update) return usage("--skip-existing and --update exclude each other");
      if (!line.report.empty())
        if (std::string e = wmhost::ConversionReport::checkName(line.report); !e.empty()) return usage(e);
      break;
    case Command::Identify:
      if (line.files.empty()) return usage("identify needs at least one file");
      break;
    case Command::Chunks:
      if (line.files.size() != 1) return usage("chunks takes one document");
      break;
    case Command::Info:
      // No file is allowed here: info then describes the filter.
      if (line.files.size() > 1) return usage("info takes at most one document");
      break;
    // Any number of files passes, none included.
    case Command::View: break;
  }
  return {line, 0};
}
