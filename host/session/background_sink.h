// An output sink that hands its calls to another sink on a thread of its
// own, so that reading a document and building and rendering it overlap:
// the reading thread only copies each call into a block, and the second
// thread replays the blocks into the sink it wraps. Blocks go over one at a
// time (one wake-up per block, not per call) and at most a few are held, so
// memory stays bounded whatever the document. A document whose calls fit in
// one block never starts the thread.
//
// The wrapped sink sees every call in the order made, from one thread at a
// time; after drain() it has seen them all and the thread is idle, so the
// caller may use what it built. An exception the wrapped sink throws comes
// back out of the next call or drain() on the reading thread, and the calls
// after it are dropped, as a session drops a sink that throws. Only for a
// sink whose output any thread may write: not a caller's object that needs
// its own thread or lock (a Python file object).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/calls/output_sink.h"

namespace wmhost {

// Aligned, with its shared fields on lines of their own, so that neither
// thread's writes evict what the other keeps in its cache (the session the
// reading thread works in may lie right beside this).
class alignas(128) BackgroundSink final : public OutputSink {
 public:
  explicit BackgroundSink(OutputSink& target);
  ~BackgroundSink() override;
  BackgroundSink(const BackgroundSink&) = delete;
  BackgroundSink& operator=(const BackgroundSink&) = delete;

  void onChar(int32_t ch) override;
  void onChars(const unsigned char* bytes, size_t count) override;
  void onCall(const Call& call) override;

  // Every call so far replayed into the target, and the thread idle.
  void drain();

 private:
  struct Block {
    std::unique_ptr<unsigned char[]> bytes;
    size_t size = 0;
  };

  unsigned char* room(size_t bytes);
  void nextBlock();  // mutex_ held
  void handOver();
  void replay(const unsigned char* p, size_t size);
  void replayHere();
  void work();
  void rethrowFailure();  // mutex_ held

  OutputSink& target_;
  Block filling_;       // the reading thread's own
  bool alone_ = false;  // no thread could be had: blocks are replayed here
  std::thread worker_;

  // What both threads write.
  alignas(128) std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable spaceFree_;
  std::deque<Block> ready_;
  std::vector<Block> done_;  // replayed, for their memory to serve again
  size_t inFlight_ = 0;      // handed over and not yet replayed
  bool stopping_ = false;
  bool failed_ = false;
  std::exception_ptr thrown_;
};

}  // namespace wmhost
