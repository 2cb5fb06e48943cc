/*
 * Cuts a form body into parts with a state machine over the bytes in held_. feed appends what
 * arrived and step settles what it can, going from a delimiter to the part's fields, then its
 * data, then the next delimiter, until the closing one. drop moves heldAt_ along with held_, which
 * keeps the offsets given to the data callback true to the body. A refusal is not remembered, so
 * the caller must stop feeding after one.
 */
#include "server/multipart_reader.h"

#include <algorithm>

#include "server/field_parameter.h"

namespace wmserver {
std::string formBoundary(std::string_view contentType) {
  const size_t semi = contentType.find(';');
  if (!equalsIgnoringCase(trimBlanks(contentType.substr(0, semi)), "multipart/form-data")) return {};
  std::optional<std::string> boundary = fieldParameter(contentType, "boundary");
  // RFC 2046 allows a boundary at most 70 characters.
  if (!boundary || boundary->empty() || boundary->size() > 70) return {};
  return *boundary;
}

MultipartReader::MultipartReader(std::string boundary, const HeadLimits& limits, Part part, Data data)
    : delimiter_("\r\n--" + boundary), limits_(limits), part_(std::move(part)), data_(std::move(data)) {
  // The first delimiter may open the body, without the line end before it.
  held_ = "\r\n";
}

// With the boundary b, a body starting with --b is found at 0 in the seeded held_; dropping the 5
// delimiter bytes takes heldAt_ from -2 to 3, the length of --b.
void MultipartReader::drop(size_t n) {
  held_.erase(0, n);
  heldAt_ += static_cast<int64_t>(n);
}

int MultipartReader::emit(size_t n) {
  int e = 0;
  // Data follows a dropped delimiter, so heldAt_ is no longer negative and the cast keeps its
  // value.
  if (wanted_ && n > 0) e = data_(static_cast<uint64_t>(heldAt_), held_.data(), n);
  drop(n);
  return e;
}

// Settles as much of held_ as it can: 0 when it needs more bytes (or on
// success), else the status.
int MultipartReader::step() {
  for (;;) {
    switch (state_) {
      case State::preamble:
      case State::data: {
        const size_t at = held_.find(delimiter_);
        if (at == std::string::npos) {
          // Keep what could be the start of a delimiter.
          const size_t keep = std::min(held_.size(), delimiter_.size() - 1);
          // A delimiter of 5 bytes keeps at most 4: of 10 held bytes without one, 6 are settled
          // and 4 wait for the next feed.
          const size_t n = held_.size() - keep;
          if (state_ == State::data) return emit(n);
          drop(n);
          return 0;
        }
        if (state_ == State::data) {
          if (const int e = emit(at); e != 0) return e;
        } else {
          drop(at);
        }
        drop(delimiter_.size());
        wanted_ = false;
        state_ = State::afterDelimiter;
        break;
      }
      case State::afterDelimiter: {
        // Two bytes are needed to tell the closing -- from a line end.
        if (held_.size() < 2) return 0;
        if (held_.compare(0, 2, "--") == 0) {
          state_ = State::done;
          held_.clear();
          return 0;
        }
        // Blanks may follow a delimiter before its line end.
        const size_t end = held_.find("\r\n");
        if (end == std::string::npos) return held_.size() > 256 ? 400 : 0;
        if (!trimBlanks(std::string_view(held_).substr(0, end)).empty()) return 400;
        drop(end + 2);
        fields_.clear();
        fieldBytes_ = 0;
        state_ = State::fields;
        break;
      }
      case State::fields: {
        const size_t end = held_.find("\r\n");
        // The unfinished line counts too, so a field line that never ends is refused instead of
        // growing held_.
        if (end == std::string::npos) return held_.size() + fieldBytes_ > limits_.maxBytes ? 431 : 0;
        const std::string line = held_.substr(0, end);
        drop(end + 2);
        fieldBytes_ += end + 2;
        if (fieldBytes_ > limits_.maxBytes) return 431;
        if (line.empty()) {
          wanted_ = part_(fields_);
          state_ = State::data;
          break;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) return 400;
        if (fields_.size() >= limits_.maxFields) return 431;
        fields_.emplace_back(line.substr(0, colon),
                             std::string(trimBlanks(std::string_view(line).substr(colon + 1))));
        break;
      }
      case State::done: held_.clear(); return 0;
    }
  }
}

int MultipartReader::feed(const char* bytes, size_t size) {
  if (state_ == State::done) return 0;  // the epilogue is ignored
  held_.append(bytes, size);
  return step();
}

}  // namespace wmserver
