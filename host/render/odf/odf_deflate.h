// A package part's bytes deflated as they come (libdeflate, at the level
// LibreOffice packs its own files at, a batch at a time) into an unnamed
// temporary file; in the background, on a thread of its own, where the
// caller has more to do meanwhile. Every batch but the part's last ends on a
// byte boundary without ending the stream, so that batches and pieces
// deflated apart, laid one after another, are the part's one stream:
// content.xml's body is deflated while the document is read, and its head,
// whose styles are known last, after it.
#pragma once

#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct libdeflate_compressor;

namespace wmhost {

class OdfDeflater {
 public:
  explicit OdfDeflater(bool background);
  ~OdfDeflater();
  OdfDeflater(const OdfDeflater&) = delete;
  OdfDeflater& operator=(const OdfDeflater&) = delete;

  void write(const char* data, size_t size);
  // Deflates the rest and waits for it; `last` ends the part's stream.
  // "" or the reason it could not.
  std::string finish(bool last);

  // Once finished: the bytes given, the deflated bytes, and the CRC-32 of a
  // part's bytes up to this piece's end, given theirs up to its start.
  uint64_t size() const { return size_; }
  uint64_t deflatedSize() const { return deflatedSize_; }
  uint32_t crcAfter(uint32_t crcBefore) const;
  // Up to `n` deflated bytes from `at`; how many, 0 past the end or when
  // the temporary file fails.
  size_t read(uint64_t at, char* out, size_t n) const;

 private:
  void fail(const char* why);
  void handOver(bool last);
  void stopWorker();
  void deflate(const std::string& in, bool last);
  void work();

  bool background_;
  libdeflate_compressor* compressor_;
  std::FILE* file_;
  z_stream inflater_{};  // letGoOn's
  bool inflaterReady_ = false;
  std::atomic<bool> failed_ = false;
  const char* why_ = "";  // set before failed_
  uint64_t size_ = 0, deflatedSize_ = 0;
  // The CRC-32 of each run of at most a GiB of the bytes given, and its
  // length, so that it can be joined to what comes before on any build.
  std::vector<std::pair<uint32_t, uint64_t>> crcRuns_;
  std::string filling_, handed_, out_;
  // The thread's turn: `handed_` waits for it while `busy_`.
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable turn_;
  bool busy_ = false, stop_ = false;
  bool handedLast_ = false;
};

}  // namespace wmhost
