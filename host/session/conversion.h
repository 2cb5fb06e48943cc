// Converting documents into files, the one way every front end does it
// (wmview -o FILE and wmview convert, the Python package's convert and its
// Dask runner), in one set of words: where each output goes and which
// inputs are refused, and the conversion of one document (open the output,
// render, fail a cut document under strict, check the write, then commit
// the output or leave it written for an OutputPlacer).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/render/renderer.h"
#include "host/session/loader.h"
#include "host/tool_io/output_target.h"

namespace wmhost {

// What became of one input, as a report line tells it.
struct ConversionRecord {
  std::string input;
  std::string output;  // "" when none was written
  // What the file is, as identify's reports say it (document, damaged,
  // not_wordmarc, or error when it cannot be read); "" when it was not looked at.
  std::string verdict;
  std::string status;  // kConverted, kFailed, kSkipped or kInterrupted
  std::string reason;  // why it failed or was skipped
  std::string damage;  // what is wrong with a document that was read
  std::optional<uint64_t> bytesIn, bytesOut;
  std::optional<double> seconds;  // reading, rendering and writing it
  bool endsInsideRecord = false;  // converted or, under strict, failed for it
  bool noDocument = false;        // skipped as no WordMARC document
};

inline constexpr const char* kConverted = "converted";
inline constexpr const char* kFailed = "failed";
inline constexpr const char* kSkipped = "skipped";
inline constexpr const char* kInterrupted = "interrupted";

// The record of a file that is not converted because it is no WordMARC
// document; `why` as verdictLine says it.
ConversionRecord notADocument(const std::string& file, const std::string& why);

// What a run did, for its summary line.
struct ConversionCounts {
  bool interrupted = false;
  size_t documents = 0;  // the inputs taken for documents
  size_t converted = 0;
  size_t failed = 0;
  size_t outputThere = 0;       // skipped: their outputs were there already
  size_t endInsideRecord = 0;   // converted or, under strict, failed
  size_t notDone = 0;           // left when the run was interrupted
  size_t notWordMarc = 0;       // files skipped or refused as no documents
  size_t filesNotRead = 0;      // FIFOs, devices and sockets found in folders
  size_t linksNotFollowed = 0;  // links to folders found in folders
  size_t foldersNotRead = 0;
};

// "converted 4997 of 5000 documents, 2 failed, 1 ends inside a record; 12
// files not WordMARC, skipped", after the program's name.
std::string summaryLine(const ConversionCounts& c);

// ---- Where the outputs go.

// The output of an input whose path under the folder converted is
// `relative` (a file named alone: its own name): under `outDir` at the same
// place, its last extension replaced by the format's, or kept before it
// with `keepExtension` (same.wm: same.txt, or same.wm.txt).
std::string outputPath(const std::string& outDir, const std::string& relative, Format format,
                       bool keepExtension);

struct PlannedOutput {
  std::string path;
  std::string refusal;  // why the input is not converted, "" when it is
};

// Each input's output, for (file, relative) in order. An input whose output
// an earlier one takes is refused, in words that name both. `converts(i)`,
// asked only of inputs that share an output, answers false for one that
// will not be converted (a file that is no document): it takes no output
// from another.
std::vector<PlannedOutput> planOutputs(const std::vector<std::pair<std::string, std::string>>& inputs,
                                       const std::string& outDir, Format format, bool keepExtension,
                                       const std::function<bool(size_t)>& converts = {});

// ---- One document.

// What is done with an output that is already there.
enum class ExistingOutput {
  Replace,
  Skip,    // --skip-existing
  Update,  // --update: replaced only when older than its input
};

struct ConversionSettings {
  Format format = Format::Text;
  RenderStyle style;
  bool strict = false;  // a document that ends inside a record fails
  bool force = false;   // a file that is no WordMARC document is converted too, not skipped
  ExistingOutput existing = ExistingOutput::Replace;
  // The files no output may replace: every input of the run, a report.
  std::vector<InputIdentity> keep;
};

struct ConversionInput {
  std::string file;     // as the user named it
  std::string output;   // where its output goes (planOutputs)
  std::string refusal;  // why it is not converted, "" when it is
  // No file of the output's name was seen (a batch that listed the folder
  // once): a new file is made without looking again.
  bool outputSeenMissing = false;
  // Where to read the document: "" and its path, or the reason. Asked only
  // when the document is converted (a copy of standard input is made
  // then); unset, the file is read where it is.
  std::function<std::string(std::string& path)> open;
};

// Converts one document. The record's status is kConverted, kFailed, or
// kSkipped when its output is there already (ExistingOutput) or, unless
// forced, it is no WordMARC document. With
// `waiting`, an output written is left there for an OutputPlacer, whose
// answer then has the last word (placementFailed); without, it is put in
// place at once. A folder the output needs is made.
ConversionRecord convertDocument(const FilterLibrary& lib, const ConversionSettings& settings,
                                 const ConversionInput& input, WrittenOutput* waiting = nullptr);

// The record of a conversion whose output could not be put in place, and
// the reason it then gives.
void placementFailed(ConversionRecord& record, const std::string& error);
std::string placementFailure(const std::string& output, const std::string& error);

// The output side of every conversion: `output` opened (never one of
// `keep`; `seenMissing` as ConversionInput's), filled by `render`, its write
// checked, then committed, or left in `waiting`. Nothing is put in place
// unless `render` answers "". Answers "" or the reason; `outputsFault` says
// whether it is the output's, to be named by the output.
std::string writeOutput(const std::string& output, const std::vector<InputIdentity>& keep, bool seenMissing,
                        const std::function<std::string(OutputTarget&)>& render, WrittenOutput* waiting,
                        bool& outputsFault);

}  // namespace wmhost
