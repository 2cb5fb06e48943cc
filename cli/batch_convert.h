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

#include "host/render/renderer.h"
#include "host/session/conversion.h"
#include "host/session/conversion_report.h"
#include "host/session/loader.h"

struct BatchResult {
  size_t converted = 0;
  size_t failed = 0;
  size_t skipped = 0;          // their outputs were there already
  size_t notWordMarc = 0;      // no documents once read (a FIFO named, say): refused
  size_t endInsideRecord = 0;  // converted or, under strict, failed
  size_t notDone = 0;          // left when a signal stopped the run
};

struct BatchRequest {
  wmhost::Format format = wmhost::Format::Text;
  std::string outDir;
  std::vector<std::string> files;
  // Each file's path under the folder it was found in, for its output's
  // under outDir (a folder tree mirrored); empty: the file's own name.
  std::vector<std::string> relativeNames;
  bool keepExtension = false;  // same.wm: same.wm.txt, not same.txt
  unsigned jobs = 1;
  bool progress = false;  // a progress line on standard error
  bool strict = false;    // a document that ends inside a record fails
  bool force = false;     // a file that is no WordMARC document is converted too
  wmhost::RenderStyle style;
  wmhost::ExistingOutput existing = wmhost::ExistingOutput::Replace;
  wmhost::ConversionReport* report = nullptr;  // a line per file, when set
  // Files besides the inputs that no output may replace (the report).
  std::vector<std::string> keep;
  // Called when stopRequested() (host/tool_io/temporary_file.h) stops the run, once
  // every file has its line: it must end the process.
  std::function<void(const BatchResult&)> onStop;
};

// Each file converted by the host's conversion job (host/session/conversion.h).
// Stops when stopRequested() says so: the outputs already written are put
// in place, every other file is reported as not done, and onStop is called.
BatchResult convertBatch(const wmhost::FilterLibrary& lib, const BatchRequest& request);
