// The line `wmview convert` keeps at the foot of a terminal while it works:
// documents done of all, the rate, the time left and the file in hand,
// redrawn at most ten times a second. Messages are printed above it. Off the
// terminal only the messages are printed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

class ProgressLine {
 public:
  ProgressLine(size_t total, bool shown);

  void started(const std::string& file);
  void finished();
  void say(const std::string& message);  // a whole line, without its line end
  void clear();                          // the line goes, for good

 private:
  using Clock = std::chrono::steady_clock;
  void draw(bool now);  // with mutex_ held
  void erase();         // with mutex_ held

  const size_t total_;
  const bool shown_;
  const Clock::time_point start_ = Clock::now();
  std::atomic<size_t> done_{0};
  std::mutex mutex_;
  std::string current_;
  Clock::time_point drawnAt_{};
  bool drawn_ = false;
};
