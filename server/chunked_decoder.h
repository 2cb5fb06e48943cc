// The chunked transfer coding, undone as bytes arrive: the chunks' data
// goes on, their sizes, extensions and the trailer fields do not. Sizes and
// lines are bounded, so no run of bytes can make it hold more than a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "server/request_head.h"

namespace wmserver {

class ChunkedDecoder {
 public:
  // `data` takes each run of the body's data: 0, or a status that ends the
  // request (it is passed on).
  using Data = std::function<int(const char*, size_t)>;
  ChunkedDecoder(const HeadLimits& trailerLimits, Data data)
      : limits_(trailerLimits), data_(std::move(data)) {}

  // Takes bytes of the message; sets `used` to how many belong to it (the
  // rest are the next request's). 0, or the status that refuses it (400 bad
  // framing, 431 trailers too large).
  int feed(const char* bytes, size_t size, size_t& used);
  bool done() const { return state_ == State::done; }

 private:
  enum class State { size, data, dataEnd, trailer, done };
  int line(std::string_view text);

  HeadLimits limits_;
  Data data_;
  State state_ = State::size;
  uint64_t left_ = 0;  // data bytes of the chunk still to come
  std::string line_;   // a size line or trailer line so far
  size_t trailerBytes_ = 0, trailerFields_ = 0;
};

}  // namespace wmserver
