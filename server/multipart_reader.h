// A multipart/form-data body read as it arrives: each part's header fields
// (bounded as a request's are) go to `part`, which says whether it wants
// the part's data; the data of a wanted part goes to `data`. Only the last
// bytes that might begin a delimiter are held back, so a part of any size
// costs no memory.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "server/request_head.h"

namespace wmserver {

// The boundary a multipart/form-data Content-Type names, "" when it is not
// such a type or names none.
std::string formBoundary(std::string_view contentType);

// A parameter of a field value such as Content-Disposition (name, filename),
// with a quoted value unquoted; false when it has none.
bool fieldParameter(std::string_view value, std::string_view name, std::string& out);

class MultipartReader {
 public:
  using Part = std::function<bool(const Fields&)>;
  using Data = std::function<int(const char*, size_t)>;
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

  std::string delimiter_;  // CRLF "--" boundary
  HeadLimits limits_;
  Part part_;
  Data data_;
  State state_ = State::preamble;
  std::string held_;  // bytes not yet settled
  Fields fields_;
  size_t fieldBytes_ = 0;
  bool wanted_ = false;
};

}  // namespace wmserver
