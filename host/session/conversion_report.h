// The report of a conversion (`wmview convert --report FILE`, the Dask
// runner's --report and --failures): one line per input, in CSV or JSON
// Lines as the file's name ends (.csv; .jsonl or .ndjson), written as each
// input is done, each line with one write, so the report is whole up to its
// last line whatever ends the run.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/session/conversion.h"
#include "host/tool_io/output_target.h"

namespace wmhost {

// The columns, in order (the keys, in JSON).
inline constexpr const char* kReportColumns[] = {"input",  "output",   "verdict",   "status", "reason",
                                                 "damage", "bytes_in", "bytes_out", "seconds"};

class ConversionReport {
 public:
  ConversionReport() = default;
  ~ConversionReport();
  ConversionReport(const ConversionReport&) = delete;
  ConversionReport& operator=(const ConversionReport&) = delete;

  // "" when `path` names a report kind, else the usage error.
  static std::string checkName(const std::string& path);
  // Makes or empties the file and writes the CSV header: "" or the reason,
  // after the file's name. The file must not be one of the inputs.
  std::string open(const std::string& path, const std::vector<InputIdentity>& inputs);
  bool isOpen() const { return fd_ >= 0; }
  void write(const ConversionRecord& line);
  // Why a write failed, or "" (also "" for a report never opened).
  std::string error() const;
  // Closes the file: "" or why it could not be written.
  std::string close();

 private:
  std::mutex mutex_;
  int fd_ = -1;
  bool csv_ = false;
  int error_ = 0;
};

}  // namespace wmhost
