/*
 * Converts a list of files on several threads that share one counter of the next index. Output
 * names and clashes are settled on the calling thread before a worker starts, so the workers just
 * read them; their results meet in atomic counts and in a progress display guarded by a mutex. For
 * each file a worker opens the input, then the output, renders, and commits if nothing failed. An
 * error ends that file alone, and the totals are copied out after the threads are joined.
 */
#include "cli/batch_convert.h"

#include <atomic>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "cli/input_file.h"
#include "host/session/document_job.h"
#include "host/session/truncation.h"
#include "host/tool_io/output_target.h"

namespace {

namespace fs = std::filesystem;

class Progress {
 public:
  Progress(size_t total, bool shown) : total_(total), shown_(shown) {}

  // The bar is wiped first and redrawn after, under one lock, so a message gets its own line and
  // is not mixed with another thread's.
  void report(const std::string& file, const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    clearBar();
    std::cerr << "wmview: " << file << ": " << reason << "\n";
    drawBar();
  }

  void done() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    drawBar();
  }

  void finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    clearBar();
  }

 private:
  // Needs mutex_ held by the caller, as does drawBar().
  void clearBar() {
    if (shown_ && drawn_) std::cerr << "\r\x1b[K";
    drawn_ = false;
  }
  void drawBar() {
    if (!shown_) return;
    constexpr size_t kWidth = 30;
    // Integer division rounds down: 5 of 20 files fill 5 * 30 / 20 = 7 cells. With no files the
    // bar counts as full, which avoids dividing by zero.
    const size_t filled = total_ == 0 ? kWidth : done_ * kWidth / total_;
    std::cerr << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] " << done_
              << "/" << total_ << std::flush;
    drawn_ = true;
  }

  std::mutex mutex_;
  size_t total_;
  size_t done_ = 0;
  bool shown_;
  bool drawn_ = false;
};

}  // namespace

BatchResult convertBatch(const wmhost::FilterLibrary& lib, const BatchRequest& request) {
  BatchResult result;
  std::error_code ec;
  fs::create_directories(request.outDir, ec);
  // Two inputs with the same base name would write the same output: the
  // later ones are refused rather than overwriting the first.
  std::vector<std::string> outputs(request.files.size());
  std::vector<std::string> clash(request.files.size());
  std::map<std::string, std::string> taken;
  for (size_t i = 0; i < request.files.size(); ++i) {
    const fs::path name =
        request.outputNames.empty() ? fs::path(request.files[i]).stem() : fs::path(request.outputNames[i]);
    // The extension is appended, not substituted, so a name with a dot of its own keeps it: with
    // the extension txt, notes.v2 becomes notes.v2.txt.
    outputs[i] = (fs::path(request.outDir) / name).string() + "." + wmhost::formatExtension(request.format);
    auto [it, fresh] = taken.emplace(outputs[i], request.files[i]);
    if (!fresh) clash[i] = "its output " + outputs[i] + " is already written for " + it->second;
  }

  // No output may replace any of the batch's inputs.
  const std::vector<wmhost::InputIdentity> inputs = wmhost::identifyInputs(request.files);

  Progress progress(request.files.size(), request.progress);
  std::atomic<size_t> next{0};
  std::atomic<size_t> converted{0};
  std::atomic<size_t> failed{0};
  std::atomic<size_t> endInsideRecord{0};
  auto worker = [&] {
    // next++ is atomic and hands each index to one worker, so no two convert the same entry.
    for (size_t i = next++; i < request.files.size(); i = next++) {
      const std::string& file = request.files[i];
      std::string error = clash[i];
      if (error.empty() && file == "-") error = "standard input cannot be converted in a batch";
      InputFile input;
      if (error.empty()) error = input.open(file);
      if (error.empty()) {
        // A mirrored tree's folders are made as their documents need them.
        std::error_code made;
        fs::create_directories(fs::path(outputs[i]).parent_path(), made);
        wmhost::OutputTarget out;
        error = out.open(outputs[i], inputs);
        if (!error.empty()) {
          error = outputs[i] + ": " + error;
        } else {
          wmhost::RenderRequest r;
          r.format = request.format;
          r.style = request.style;
          r.name = fs::path(file).filename().string();
          wmhost::RenderOutcome outcome;
          std::string rendered = wmhost::renderDocument(lib, input.path(), r, out.stream(), &outcome);
          // Without strict, such a document is reported but still committed and counted as
          // converted. Under strict the reason becomes the file's error, and the commit below is
          // skipped.
          if (rendered.empty() && outcome.endsInsideRecord) {
            ++endInsideRecord;
            if (request.strict) {
              rendered = wmhost::kEndsInsideRecord;
            } else {
              progress.report(file, wmhost::kEndsInsideRecord);
            }
          }
          // A failed write is the output's fault, named by the output.
          std::string written = out.writeError();
          if (written.empty() && rendered.empty()) written = out.commit();
          error = written.empty() ? rendered : outputs[i] + ": " + written;
        }
      }
      if (error.empty()) {
        ++converted;
      } else {
        ++failed;
        progress.report(file, error);
      }
      progress.done();
    }
  };
  // The request is capped by the number of files and raised to at least one: 8 jobs for 3 files
  // give 3, and 0 gives 1.
  const unsigned jobs =
      std::max(1u, std::min<unsigned>(request.jobs, static_cast<unsigned>(request.files.size())));
  std::vector<std::thread> threads;
  // Starts at 1 because the calling thread runs the worker too.
  for (unsigned j = 1; j < jobs; ++j) threads.emplace_back(worker);
  worker();
  for (std::thread& t : threads) t.join();
  progress.finish();
  result.converted = converted;
  result.failed = failed;
  result.endInsideRecord = endInsideRecord;
  return result;
}
