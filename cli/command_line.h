// wmview's command line: one set of options for every command, read before
// or after the command's name, each checked against the commands that use
// it, so `wmview -f html convert ...` converts to HTML and `chunks -f json`
// is refused instead of silently ignored. Every mistake is one sentence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/identify_command.h"
#include "host/render/renderer.h"

enum class Command { View, Identify, Info, Convert, Chunks };

struct CommandLine {
  Command command = Command::View;
  std::vector<std::string> files;
  std::string filterPath;
  wmhost::Format format = wmhost::Format::Text;
  std::string output;           // view: -o
  std::string color = "auto";   // view: auto, always, never
  int pandocApiMinor = 22;      // -f pandoc: pandoc-types API 1.22 or 1.23
  wmhost::PagePicture picture;  // -f png and svg: --page N, --size PIXELS
  // view, convert: a cut document's closing line (auto, always, never)
  wmhost::DamageNote damageNote = wmhost::DamageNote::Auto;
  bool noPager = false;           // view
  bool chunked = false;           // view
  bool strict = false;            // view, convert: a damaged document fails
  std::optional<uint64_t> chunk;  // view: --chunk K
  std::string outDir;             // convert: -d
  unsigned jobs = 0;           // -j (0: not given): convert's documents at once; 1 keeps a view on one thread
  bool recursive = false;      // convert: -r
  std::string report;          // convert: --report FILE
  bool skipExisting = false;   // convert: --skip-existing
  bool update = false;         // convert: --update
  bool keepExtension = false;  // convert: --keep-extension
  bool showPoints = false;     // chunks: --points
  bool filterOnly = false;     // info: --filter-only
  bool version = false;        // --version

  bool force = false;                        // view, info, convert: read a file that is not WordMARC
  ListFormat listFormat = ListFormat::Text;  // identify: -f text, csv or json (-r also applies)
};

struct ParseOutcome {
  std::optional<CommandLine> line;  // set when the command should run
  int status = 0;                   // otherwise: the exit status (help printed, or a usage error)
};

// Parses argv; prints help or the one-line usage error itself.
ParseOutcome parseCommandLine(int argc, char** argv);
