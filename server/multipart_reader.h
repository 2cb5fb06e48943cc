// A multipart/form-data body read as it arrives: each part's header fields
// (bounded as a request's are) go to `part`, which says whether it wants
// the part's data; the data of a wanted part goes to `data`, with where it
// stands in the body. Only the last bytes that might begin a delimiter are
// held back, so a part of any size costs no memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "server/request_head.h"

namespace wmserver {

// The boundary a multipart/form-data Content-Type names, "" when it is not
// such a type or names none.
std::string formBoundary(std::string_view contentType);

class MultipartReader {
 public:
  using Part = std::function<bool(const Fields&)>;
  // The data, and the offset in the body of its first byte.
  using Data = std::function<int(uint64_t, const char*, size_t)>;
  MultipartReader(std::string boundary, const HeadLimits& limits, Part part, Data data);

  // 0, or the status that refuses the body (400 malformed, 431 a part's
  // fields too many or too large, or what `data` answered).
  int feed(const char* bytes, size_t size);
  // The body has ended: 0, or 400 when its closing delimiter never came.
  int finish() const { return state_ == State::done ? 0 : 400; }

 private:
  enum class State { preamble, afterDelimiter, fields, data, done };
  int step();
  int emit(size_t n);
  void drop(size_t n);

  std::string delimiter_;  // CRLF "--" boundary
  HeadLimits limits_;
  Part part_;
  Data data_;
  State state_ = State::preamble;
  std::string held_;  // bytes not yet settled
  // Where held_ begins in the body: the first delimiter's line end is not
  // the body's.
  int64_t heldAt_ = -2;
  Fields fields_;
  size_t fieldBytes_ = 0;
  bool wanted_ = false;
};

}  // namespace wmserver
