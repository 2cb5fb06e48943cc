#include "cli/batch_convert.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "cli/input_file.h"
#include "cli/progress_line.h"
#include "host/session/document_job.h"
#include "host/tool_io/long_path.h"
#include "host/tool_io/output_target.h"
#include "host/tool_io/temporary_file.h"

namespace {

namespace fs = std::filesystem;

// Outputs written and waiting to be put in place, at most: each holds two
// descriptors (its file and its folder), and with the batch being placed
// they stay under the open files allowed (raised to 4096 where the hard
// limit lets it) and the temporaries a fatal signal can remove
// (host/temporary_file.cpp).
size_t maxWaiting(unsigned jobs) {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return 64;
  if (files.rlim_cur < 4096 && files.rlim_max > files.rlim_cur) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
  }
  const size_t spare = files.rlim_cur > 64 + 4 * jobs ? (files.rlim_cur - 64 - 4 * jobs) / 4 : 1;
  return std::max<size_t>(1, std::min<size_t>(spare, 480));
}
// A batch is placed once this many wait, or the first has waited this long,
// or the workers are done: one flush to disk for many files, and a report
// line never far behind its file.
constexpr size_t kBatch = 256;
constexpr auto kBatchWait = std::chrono::milliseconds(50);

// A file done but for putting its output in place.
struct Done {
  size_t index = 0;
  wmhost::ConversionRecord line;
  wmhost::WrittenOutput written;
};

// The names in the output folders, each folder listed once as the outputs
// first reach it: a name not listed needs no look of its own (a look at a
// missing name waits on the folder's lock while another output takes its
// name there).
class FolderListing {
 public:
  // False when `path` was seen missing from its folder's listing.
  bool mayExist(const std::string& path) {
    const fs::path p(path);
    const std::string folder = p.parent_path().string();
    {
      std::shared_lock<std::shared_mutex> lock(mutex_);
      if (auto it = folders_.find(folder); it != folders_.end()) return known(it->second, p);
    }
    std::unique_lock<std::shared_mutex> lock(mutex_);
    auto [it, fresh] = folders_.try_emplace(folder);
    if (fresh) it->second = list(folder);
    return known(it->second, p);
  }

 private:
  using Names = std::optional<std::unordered_set<std::string>>;  // none: not listed
  static bool known(const Names& names, const fs::path& p) {
    return !names || names->count(p.filename().string()) != 0;
  }
  static Names list(const std::string& folder) {
    const int fd =
        wmhost::openAt(AT_FDCWD, folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (dir == nullptr && fd >= 0) ::close(fd);
    // A folder still to be made holds no names yet.
    if (dir == nullptr) return errno == ENOENT ? Names(std::in_place) : std::nullopt;
    std::unordered_set<std::string> names;
    while (const dirent* e = readdir(dir)) names.insert(e->d_name);
    closedir(dir);
    return names;
  }
  std::shared_mutex mutex_;
  std::unordered_map<std::string, Names> folders_;
};

// Puts outputs in place batch by batch as the workers hand them over, and
// counts and reports each file once its output is in place.
class Placer {
 public:
  Placer(size_t files, unsigned jobs, wmhost::ConversionReport* report, ProgressLine& progress)
      : reported(files, 0), maxWaiting_(maxWaiting(jobs)), report_(report), progress_(progress) {}

  // What is handed after close() is dropped: its temporary goes.
  void hand(Done done) {
    std::unique_lock<std::mutex> lock(mutex_);
    roomLeft_.wait(lock, [&] { return waiting_.size() < maxWaiting_ || closed_; });
    if (closed_) return;
    waiting_.push_back(std::move(done));
    // The first starts the batch's clock, the last fills it.
    if (waiting_.size() == 1 || waiting_.size() >= std::min(kBatch, maxWaiting_)) work_.notify_one();
  }

  void run() {
    for (;;) {
      std::vector<Done> batch;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [&] { return !waiting_.empty() || closed_; });
        work_.wait_for(lock, kBatchWait,
                       [&] { return waiting_.size() >= std::min(kBatch, maxWaiting_) || closed_; });
        if (waiting_.empty()) break;
        for (Done& d : waiting_) batch.push_back(std::move(d));
        waiting_.clear();
        roomLeft_.notify_all();
      }
      place(batch);
    }
    if (std::string e = placer_.finish(); !e.empty()) progress_.say("wmview: " + e);
  }

  // The files waiting are placed, then run() returns.
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    work_.notify_one();
    roomLeft_.notify_all();
  }

  BatchResult result;
  std::vector<char> reported;  // by input: its line is written

 private:
  void place(std::vector<Done>& batch) {
    std::vector<wmhost::WrittenOutput> outputs;
    outputs.reserve(batch.size());
    for (Done& d : batch) outputs.push_back(std::move(d.written));
    const std::vector<std::string> errors = placer_.place(outputs);
    for (size_t i = 0; i < batch.size(); ++i) {
      Done& d = batch[i];
      if (d.line.status == wmhost::kConverted && !errors[i].empty())
        wmhost::placementFailed(d.line, errors[i]);
      const bool failed = d.line.status == wmhost::kFailed;
      if (d.line.status == wmhost::kConverted) ++result.converted;
      if (failed) ++result.failed;
      if (d.line.status == wmhost::kSkipped) ++(d.line.noDocument ? result.notWordMarc : result.skipped);
      if (d.line.endsInsideRecord) ++result.endInsideRecord;
      if (report_ != nullptr) report_->write(d.line);
      reported[d.index] = 1;
      if (failed || d.line.noDocument) progress_.say("wmview: " + d.line.input + ": " + d.line.reason);
      progress_.finished();
    }
  }

  const size_t maxWaiting_;
  wmhost::OutputPlacer placer_;
  wmhost::ConversionReport* report_;
  ProgressLine& progress_;
  std::mutex mutex_;
  std::condition_variable work_, roomLeft_;
  std::deque<Done> waiting_;
  bool closed_ = false;
};

}  // namespace

BatchResult convertBatch(const wmhost::FilterLibrary& lib, const BatchRequest& request) {
  std::vector<std::pair<std::string, std::string>> named(request.files.size());
  for (size_t i = 0; i < request.files.size(); ++i)
    named[i] = {request.files[i], request.relativeNames.empty()
                                      ? fs::path(request.files[i]).filename().string()
                                      : request.relativeNames[i]};
  const std::vector<wmhost::PlannedOutput> plan =
      wmhost::planOutputs(named, request.outDir, request.format, request.keepExtension);

  wmhost::ConversionSettings settings;
  settings.format = request.format;
  settings.style = request.style;
  settings.strict = request.strict;
  settings.force = request.force;
  settings.existing = request.existing;
  // No output may replace any of the batch's inputs, nor the report.
  std::vector<std::string> kept = request.files;
  kept.insert(kept.end(), request.keep.begin(), request.keep.end());
  settings.keep = wmhost::identifyInputs(kept);

  ProgressLine progress(request.files.size(), request.progress);
  FolderListing listing;
  const unsigned jobs =
      std::max(1u, std::min<unsigned>(request.jobs, static_cast<unsigned>(request.files.size())));
  Placer placer(request.files.size(), jobs, request.report, progress);
  std::atomic<size_t> next{0};

  auto convertOne = [&](size_t i) {
    Done d;
    d.index = i;
    InputFile input;
    wmhost::ConversionInput in;
    in.file = request.files[i];
    in.output = plan[i].path;
    in.refusal = in.file == "-" ? "standard input cannot be converted in a batch" : plan[i].refusal;
    in.outputSeenMissing = in.refusal.empty() && !listing.mayExist(in.output);
    in.open = [&](std::string& path) {
      std::string e = input.open(in.file);
      path = input.path();
      return e;
    };
    d.line = wmhost::convertDocument(lib, settings, in, &d.written);
    // A damaged document converted is said as it goes, not only reported.
    if (d.line.status == wmhost::kConverted && d.line.endsInsideRecord)
      progress.say("wmview: " + in.file + ": " + wmhost::kEndsInsideRecord);
    return d;
  };

  // The workers are watched rather than joined, so that a stop is seen
  // while they are still in the middle of documents.
  std::mutex runningMutex;
  std::condition_variable finished;
  unsigned running = 0;
  auto worker = [&] {
    while (wmhost::stopRequested() == 0) {
      const size_t i = next++;
      if (i >= request.files.size()) break;
      progress.started(request.files[i]);
      placer.hand(convertOne(i));
    }
    std::lock_guard<std::mutex> lock(runningMutex);
    --running;
    finished.notify_all();
  };
  std::thread placing([&] { placer.run(); });
  std::vector<std::thread> threads;
  running = jobs;
  for (unsigned j = 0; j < jobs; ++j) threads.emplace_back(worker);
  bool stopped = false;
  {
    std::unique_lock<std::mutex> lock(runningMutex);
    while (running > 0 && !stopped) {
      finished.wait_for(lock, std::chrono::milliseconds(50));
      stopped = wmhost::stopRequested() != 0;
    }
  }
  placer.close();
  placing.join();
  progress.clear();

  BatchResult result = placer.result;
  for (size_t i = 0; i < request.files.size(); ++i) {
    if (placer.reported[i] != 0) continue;
    ++result.notDone;
    if (request.report == nullptr) continue;
    wmhost::ConversionRecord line;
    line.input = request.files[i];
    line.status = wmhost::kInterrupted;
    line.reason = "not done: the run was interrupted";
    request.report->write(line);
  }
  if (stopped) {
    // The documents in hand are left unfinished: their temporaries go with
    // the process, which the stop ends while the workers still run.
    for (std::thread& t : threads) t.detach();
    request.onStop(result);
  }
  for (std::thread& t : threads) t.join();
  return result;
}
