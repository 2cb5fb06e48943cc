// wmview convert: many documents, each in its own instance (instances are
// independent, so N of them run at once on N threads). A bad file is
// reported and the others go on.
#pragma once

#include <string>
#include <vector>

#include "host/render/renderer.h"
#include "host/session/loader.h"

struct BatchRequest {
  wmhost::Format format = wmhost::Format::Text;
  std::string outDir;
  std::vector<std::string> files;
  // Each file's output under outDir, without the extension (a folder tree
  // mirrored); empty: the file's own stem.
  std::vector<std::string> outputNames;
  unsigned jobs = 1;
  bool progress = false;  // a progress bar on standard error
  bool strict = false;    // a document that ends inside a record fails
  wmhost::RenderStyle style;
};

struct BatchResult {
  size_t converted = 0;
  size_t failed = 0;
  size_t endInsideRecord = 0;  // converted or, under strict, failed
};

BatchResult convertBatch(const wmhost::FilterLibrary& lib, const BatchRequest& request);
