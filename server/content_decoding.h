// A body's Content-Encoding undone as it arrives, one layer after another
// (gzip, then gzip again for "gzip, gzip"). Each layer may give at most
// `maxRatio` bytes per byte it takes (past a first allowance), so a small
// body cannot expand without bound; a layer that ends early or carries
// bytes after its end is a broken transfer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wmserver {

// Whether the server can undo the coding (gzip, x-gzip, deflate).
bool knownContentCoding(const std::string& coding);
// At most this many layers are undone; a body with more gets 415.
inline constexpr size_t kMostContentCodings = 4;

class ContentDecoder {
 public:
  // `out` takes the decoded bytes: 0, or a status it passes on.
  using Out = std::function<int(const char*, size_t)>;
  // `codings` in the order they were applied; each must be known.
  ContentDecoder(const std::vector<std::string>& codings, uint64_t maxRatio, Out out);
  ~ContentDecoder();
  ContentDecoder(const ContentDecoder&) = delete;
  ContentDecoder& operator=(const ContentDecoder&) = delete;

  // 0, or the status that ends the request: 400 a broken stream, 413 an
  // expansion past the ratio, or what `out` answered.
  int feed(const char* data, size_t size);
  // The body has ended: 0, or 400 when a layer was not whole.
  int finish();

 private:
  class Layer;
  std::vector<std::unique_ptr<Layer>> layers_;  // the outermost (last applied) first
  Out out_;
  int feedFrom(size_t layer, const char* data, size_t size);
};

}  // namespace wmserver
