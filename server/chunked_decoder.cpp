/*
 * Undoes chunked framing with a small state machine that keeps its place between calls, so input
 * may be split anywhere. feed() hands chunk data straight to the callback and gathers the other
 * bytes into line_ until a newline; line() then reads a size or a trailer field and picks the next
 * state. A zero size leads to the trailer, and an empty line there ends the body.
 */
#include "server/chunked_decoder.h"

#include <algorithm>

namespace wmserver {
namespace {

// No size line or trailer line is longer: room for a size and extensions.
constexpr size_t kLongestLine = 4096;

}  // namespace

// One whole line (without its CRLF) in the size or trailer state.
int ChunkedDecoder::line(std::string_view text) {
  if (state_ == State::trailer) {
    if (text.empty()) {
      state_ = State::done;
      return 0;
    }
    // The 2 stands for the line ending that feed() removed.
    trailerBytes_ += text.size() + 2;
    if (++trailerFields_ > limits_.maxFields || trailerBytes_ > limits_.maxBytes) return 431;
    return text.find(':') == std::string_view::npos ? 400 : 0;
  }
  const size_t digits = std::min(text.find_first_not_of("0123456789abcdefABCDEF"), text.size());
  // Fifteen hex digits are at most 60 bits, so stoull cannot overflow; "1a;x=y" has two digits and
  // gives 26.
  if (digits == 0 || digits > 15) return 400;
  // Extensions follow a semicolon, after optional blanks.
  const std::string_view rest = text.substr(digits);
  const size_t ext = rest.find_first_not_of(" \t");
  if (ext != std::string_view::npos && rest[ext] != ';') return 400;
  left_ = std::stoull(std::string(text.substr(0, digits)), nullptr, 16);
  state_ = left_ == 0 ? State::trailer : State::data;
  return 0;
}

int ChunkedDecoder::feed(const char* bytes, size_t size, size_t& used) {
  size_t at = 0;
  while (at < size && state_ != State::done) {
    if (state_ == State::data) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left_, size - at));
      if (const int e = data_(bytes + at, n); e != 0) return e;
      at += n;
      left_ -= n;
      if (left_ == 0) state_ = State::dataEnd;
      continue;
    }
    const char c = bytes[at++];
    if (c != '\n') {
      if (line_.size() >= kLongestLine) return state_ == State::trailer ? 431 : 400;
      line_ += c;
      continue;
    }
    std::string text;
    text.swap(line_);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // Only a CR right before the newline is part of the line ending.
    if (text.find('\r') != std::string::npos) return 400;
    if (state_ == State::dataEnd) {
      if (!text.empty()) return 400;
      state_ = State::size;
      continue;
    }
    if (const int e = line(text); e != 0) return e;
  }
  // Reached only without an error; once done, the bytes from here on are left to the caller.
  used = at;
  return 0;
}

}  // namespace wmserver
