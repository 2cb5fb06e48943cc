#include "host/render/odf/odf_deflate.h"

#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>

namespace wmhost {
namespace {

constexpr int kLevel = 6;
// Each batch is deflated whole, on its own: larger ones deflate a little
// smaller, and take more memory.
constexpr size_t kBatch = size_t{1} << 20;
constexpr uint64_t kCrcRun = uint64_t{1} << 30;

// Turns a whole deflate stream into one that goes on: its last block's
// final bit cleared, then an empty stored block, which ends on a byte
// boundary (what zlib's sync flush writes). The blocks are found by
// inflating it. False when it does not inflate whole.
bool letGoOn(std::string& deflated) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  char sink[1 << 16];
  z.next_in = reinterpret_cast<Bytef*>(deflated.data());
  z.avail_in = static_cast<uInt>(deflated.size());
  // Where the block being inflated starts, and where the last one ends, in
  // bits: inflate stops at each block's end, saying whether it was the last
  // and how many bits it holds of the bytes it took.
  uint64_t lastBlock = 0, end = 0;
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(sink);
    z.avail_out = sizeof sink;
    result = inflate(&z, Z_BLOCK);
    const uint64_t bit = uint64_t{z.total_in} * 8 - static_cast<unsigned>(z.data_type & 63);
    if (result == Z_OK && (z.data_type & 128) != 0) ((z.data_type & 64) != 0 ? end : lastBlock) = bit;
    if (result == Z_STREAM_END && z.avail_in == 0 && end + 8 > uint64_t{deflated.size()} * 8) {
      inflateEnd(&z);
      auto* bytes = reinterpret_cast<unsigned char*>(deflated.data());
      bytes[lastBlock / 8] &= static_cast<unsigned char>(~(1u << (lastBlock % 8)));
      // The stored block's three header bits are 0: where the last byte has
      // no room for them after the stream's end, a byte of 0 holds them.
      const unsigned used = end % 8;
      if (used != 0) bytes[end / 8] &= static_cast<unsigned char>((1u << used) - 1);
      if (used == 0 || used > 5) deflated += '\0';
      deflated.append("\x00\x00\xff\xff", 4);
      return true;
    }
  }
  inflateEnd(&z);
  return false;
}

}  // namespace

OdfDeflater::OdfDeflater(bool background)
    : background_(background), compressor_(libdeflate_alloc_compressor(kLevel)), file_(std::tmpfile()) {
  failed_ = file_ == nullptr || compressor_ == nullptr;
  // A batch is handed over once it holds kBatch bytes, the last write
  // taking it a little past.
  if (background_) filling_.reserve(kBatch + (kBatch >> 3));
  if (background_ && !failed_) worker_ = std::thread([this] { work(); });
}

OdfDeflater::~OdfDeflater() {
  stopWorker();
  if (compressor_ != nullptr) libdeflate_free_compressor(compressor_);
  if (file_ != nullptr) std::fclose(file_);
}

void OdfDeflater::write(const char* data, size_t size) {
  filling_.append(data, size);
  if (filling_.size() >= kBatch) handOver(false);
}

std::string OdfDeflater::finish(bool last) {
  // The part's end is a final block, even of nothing.
  if (last || !filling_.empty()) handOver(last);
  stopWorker();
  if (!failed_ && std::fflush(file_) != 0) failed_ = true;
  return failed_ ? "cannot keep the document's package in a temporary file" : "";
}

// Once the thread has deflated what it was handed; the rest is deflated here.
void OdfDeflater::stopWorker() {
  if (!worker_.joinable()) return;
  {
    std::unique_lock lock(mutex_);
    turn_.wait(lock, [this] { return !busy_; });
    stop_ = true;
  }
  turn_.notify_all();
  worker_.join();
  background_ = false;
}

void OdfDeflater::handOver(bool last) {
  if (!background_ || failed_) {
    deflate(filling_, last);
    filling_.clear();
    return;
  }
  {
    std::unique_lock lock(mutex_);
    turn_.wait(lock, [this] { return !busy_; });
    std::swap(filling_, handed_);
    handedLast_ = last;
    busy_ = true;
  }
  turn_.notify_all();
  filling_.clear();
}

void OdfDeflater::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    turn_.wait(lock, [this] { return busy_ || stop_; });
    if (!busy_) return;
    lock.unlock();
    deflate(handed_, handedLast_);
    lock.lock();
    busy_ = false;
    turn_.notify_all();
  }
}

void OdfDeflater::deflate(const std::string& in, bool last) {
  if (failed_) return;
  for (size_t at = 0; at < in.size();) {
    if (crcRuns_.empty() || crcRuns_.back().second == kCrcRun) crcRuns_.emplace_back(0, 0);
    auto& [crc, length] = crcRuns_.back();
    const auto n = static_cast<size_t>(std::min<uint64_t>(in.size() - at, kCrcRun - length));
    crc = libdeflate_crc32(crc, in.data() + at, n);
    length += n;
    at += n;
  }
  size_ += in.size();
  out_.resize(libdeflate_deflate_compress_bound(compressor_, in.size()));
  out_.resize(libdeflate_deflate_compress(compressor_, in.data(), in.size(), out_.data(), out_.size()));
  if (out_.empty() || (!last && !letGoOn(out_)) ||
      std::fwrite(out_.data(), 1, out_.size(), file_) != out_.size()) {
    failed_ = true;
    return;
  }
  deflatedSize_ += out_.size();
}

uint32_t OdfDeflater::crcAfter(uint32_t crcBefore) const {
  uLong crc = crcBefore;
  for (const auto& [runCrc, length] : crcRuns_)
    crc = crc32_combine(crc, runCrc, static_cast<z_off_t>(length));
  return static_cast<uint32_t>(crc);
}

size_t OdfDeflater::read(uint64_t at, char* out, size_t n) const {
  if (failed_ || at >= deflatedSize_) return 0;
  const ssize_t got =
      pread(fileno(file_), out, std::min<uint64_t>(n, deflatedSize_ - at), static_cast<off_t>(at));
  return got > 0 ? static_cast<size_t>(got) : 0;
}

}  // namespace wmhost
