// wmview convert: many documents, each in its own instance (instances are
// independent, so N of them run at once on N threads). A bad file is
// reported and the others go on. Outputs are put in place in batches by one
// more thread, so that the workers never wait on the disk and a batch costs
// about one flush to disk: a crash leaves no half-written file under an
// output's name, only whole ones and hidden temporaries.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/convert_report.h"
#include "host/render/renderer.h"
#include "host/session/loader.h"

// What is done with an output that is already there.
enum class ExistingOutput {
  Replace,
  Skip,    // --skip-existing
  Update,  // --update: replaced only when older than its input
};

struct BatchResult {
  size_t converted = 0;
  size_t failed = 0;
  size_t skipped = 0;          // their outputs were there already
  size_t endInsideRecord = 0;  // converted or, under strict, failed
  size_t notDone = 0;          // left when a signal stopped the run
};

struct BatchRequest {
  wmhost::Format format = wmhost::Format::Text;
  std::string outDir;
  std::vector<std::string> files;
  // Each file's output under outDir, without the format's extension (a
  // folder tree mirrored); empty: the file's own stem.
  std::vector<std::string> outputNames;
  unsigned jobs = 1;
  bool progress = false;  // a progress line on standard error
  bool strict = false;    // a document that ends inside a record fails
  wmhost::RenderStyle style;
  ExistingOutput existing = ExistingOutput::Replace;
  ConvertReport* report = nullptr;  // a line per file, when set
  // Files besides the inputs that no output may replace (the report).
  std::vector<std::string> keep;
  // Called when stopRequested() (host/tool_io/temporary_file.h) stops the run, once
  // every file has its line: it must end the process.
  std::function<void(const BatchResult&)> onStop;
};

// Stops when stopRequested() says so: the outputs already written are put
// in place, every other file is reported as not done, and onStop is called.
BatchResult convertBatch(const wmhost::FilterLibrary& lib, const BatchRequest& request);
