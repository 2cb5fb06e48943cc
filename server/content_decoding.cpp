/*
 * Decodes a body through a chain of zlib inflaters, one for each coding. feedFrom() gives a run to
 * one layer, whose output goes block by block to the next, and past the last layer to out_. A
 * nonzero status from any step stops the chain and comes back through feed(). After the last
 * bytes, finish() must be called, since only it notices a stream that stopped early.
 */
#include "server/content_decoding.h"

#include <zlib.h>

#include <algorithm>

#include "server/request_head.h"

namespace wmserver {
namespace {

// A layer may give this much before its ratio counts: a small body that
// compresses well is never refused.
constexpr uint64_t kRatioAllowance = uint64_t{1} << 20;

bool isGzip(const std::string& c) { return equalsIgnoringCase(c, "gzip") || equalsIgnoringCase(c, "x-gzip"); }

}  // namespace

bool knownContentCoding(const std::string& coding) {
  return isGzip(coding) || equalsIgnoringCase(coding, "deflate");
}

class ContentDecoder::Layer {
 public:
  Layer(bool gzip, uint64_t maxRatio) : gzip_(gzip), maxRatio_(maxRatio) { init(); }
  ~Layer() { inflateEnd(&z_); }
  // zlib's internal state points back to its z_stream, so a copied layer could not work.
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  template <typename Emit>
  int feed(const char* data, size_t size, Emit&& emit) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z_.avail_in = static_cast<uInt>(size);
    taken_ += size;
    for (;;) {
      if (ended_) {
        if (z_.avail_in == 0) break;
        // Another gzip member may follow; anything else is not the body.
        if (!gzip_) return 400;
        // The reset waits until more bytes come, so a body that stops exactly at a member's end
        // still counts as whole.
        inflateReset(&z_);
        ended_ = false;
      }
      z_.next_out = reinterpret_cast<Bytef*>(block_);
      z_.avail_out = sizeof block_;
      const uInt before = z_.avail_in;
      const int r = inflate(&z_, Z_NO_FLUSH);
      // Z_BUF_ERROR only means that no progress was possible with this input and space, so it is
      // not a broken stream.
      if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) return 400;
      const size_t made = sizeof block_ - z_.avail_out;
      given_ += made;
      // Both totals run over the layer's whole life: with a ratio of 100, 20,000 bytes taken allow
      // 2,000,000 given.
      if (given_ > kRatioAllowance && given_ > taken_ * maxRatio_) return 413;
      if (made > 0)
        if (const int e = emit(block_, made); e != 0) return e;
      if (r == Z_STREAM_END) {
        ended_ = true;
        continue;
      }
      // All taken and nothing held back, or no progress possible.
      if ((z_.avail_in == 0 && z_.avail_out != 0) || (made == 0 && z_.avail_in == before)) break;
    }
    return 0;
  }
  bool whole() const { return ended_ && taken_ > 0; }

 private:
  void init() {
    z_ = z_stream{};
    // gzip only, or deflate in its zlib wrapping (what HTTP calls deflate).
    inflateInit2(&z_, gzip_ ? 16 + MAX_WBITS : MAX_WBITS);
  }

  bool gzip_;
  uint64_t maxRatio_;
  z_stream z_{};
  bool ended_ = false;
  uint64_t taken_ = 0, given_ = 0;
  char block_[64 << 10];
};

ContentDecoder::ContentDecoder(const std::vector<std::string>& codings, uint64_t maxRatio, Out out)
    : out_(std::move(out)) {
  // Codings are undone in reverse: for "deflate, gzip" the gzip layer comes first.
  for (auto it = codings.rbegin(); it != codings.rend(); ++it)
    layers_.push_back(std::make_unique<Layer>(isGzip(*it), maxRatio));
}

ContentDecoder::~ContentDecoder() = default;

int ContentDecoder::feedFrom(size_t layer, const char* data, size_t size) {
  if (layer == layers_.size()) return out_(data, size);
  return layers_[layer]->feed(data, size, [&](const char* d, size_t n) { return feedFrom(layer + 1, d, n); });
}

int ContentDecoder::feed(const char* data, size_t size) { return size == 0 ? 0 : feedFrom(0, data, size); }

int ContentDecoder::finish() {
  for (const auto& layer : layers_)
    if (!layer->whole()) return 400;
  return 0;
}

}  // namespace wmserver
