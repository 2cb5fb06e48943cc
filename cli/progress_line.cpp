/*
 * Keeps a single status line on standard error and redraws it in place. One mutex guards the file
 * name, the drawn state and the output, so worker threads can report at once; the done count is
 * atomic and rises outside the lock. started and finished record progress and then call draw,
 * which may skip the redraw, while say erases the line, prints its message and forces a new one.
 */
#include "cli/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace {

size_t terminalWidth() {
  winsize ws{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

// The first `n` characters of UTF-8 text, counted as characters.
size_t bytesOfFirst(const std::string& s, size_t n) {
  size_t i = 0;
  for (size_t chars = 0; i < s.size() && chars < n; ++chars) {
    // Steps past the lead byte, then its continuation bytes (10xxxxxx), so the cut never splits a
    // character.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xc0) == 0x80) ++i;
  }
  return i;
}

size_t characters(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  return n;
}

std::string duration(double seconds) {
  // Rounds to whole seconds: 3725.4 gives 1:02:05, and 59.6 gives 1:00.
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

}  // namespace

ProgressLine::ProgressLine(size_t total, bool shown) : total_(total), shown_(shown) {}

void ProgressLine::started(const std::string& file) {
  if (!shown_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  current_ = file;
  draw(false);
}

void ProgressLine::finished() {
  ++done_;
  if (!shown_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // The last document forces a redraw, so the final count is not lost to the rate limit.
  draw(done_ == total_);
}

void ProgressLine::say(const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  erase();
  std::cerr << message << "\n";
  draw(true);
}

void ProgressLine::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  erase();
  std::cerr << std::flush;
}

void ProgressLine::erase() {
  if (drawn_) std::cerr << "\r\x1b[K";
  drawn_ = false;
}

void ProgressLine::draw(bool now) {
  if (!shown_) return;
  const Clock::time_point t = Clock::now();
  // A skipped redraw loses nothing, since the next one reads the current count and name. After
  // erase the limit does not apply.
  if (!now && drawn_ && t - drawnAt_ < std::chrono::milliseconds(100)) return;
  drawnAt_ = t;
  const size_t done = done_;
  const double elapsed = std::chrono::duration<double>(t - start_).count();
  char head[128];
  int n = std::snprintf(head, sizeof head, "%zu/%zu", done, total_);
  // With nothing done the rate would be zero and the time left a division by it.
  if (done > 0 && elapsed > 0) {
    const double rate = static_cast<double>(done) / elapsed;
    n += std::snprintf(head + n, sizeof head - static_cast<size_t>(n), "  %.0f/s  %s left", rate,
                       duration(static_cast<double>(total_ - done) / rate).c_str());
  }
  std::string line = head;
  // The file in hand fills what the terminal has left, its end kept.
  const size_t width = terminalWidth() - 1;
  if (!current_.empty() && characters(line) + 2 < width) {
    const size_t room = width - characters(line) - 2;
    const size_t have = characters(current_);
    line += "  ";
    if (have <= room) {
      line += current_;
    } else if (room > 1) {
      // The ellipsis takes one place: with room 10 and 25 characters, the first 16 go and the last
      // 9 stay.
      line += "\u2026" + current_.substr(bytesOfFirst(current_, have - room + 1));
    }
  }
  std::cerr << "\r" << line << "\x1b[K" << std::flush;
  drawn_ = true;
}
