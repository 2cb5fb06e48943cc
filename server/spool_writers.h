// The threads that write request bodies to their spool files and identify
// them as they go, so that the event loop does no more than read the
// sockets. Each body keeps one thread for its life, which takes its blocks
// in order. The bytes handed on and not yet written are bounded, for each
// body and for all together: past that a body's connection is read no
// faster than the disk takes it (see Upload::lagging).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "server/worker_pool.h"

namespace wmserver {

class SpoolWriters {
 public:
  // `wake` tells the loop, from a writer's thread, that a body it stopped
  // reading has caught up.
  SpoolWriters(size_t threads, uint64_t mostQueued, std::function<void()> wake);
  // Writes what is queued first.
  ~SpoolWriters() { lanes_.clear(); }
  SpoolWriters(const SpoolWriters&) = delete;
  SpoolWriters& operator=(const SpoolWriters&) = delete;

  // The thread a new body's writes go to.
  size_t pick() { return next_.fetch_add(1, std::memory_order_relaxed) % lanes_.size(); }
  void post(size_t lane, std::function<void()> job) { lanes_[lane]->submit(std::move(job)); }

  void queued(uint64_t n) { queued_.fetch_add(n); }
  void written(uint64_t n) { queued_.fetch_sub(n); }
  bool full() const { return queued_.load() >= mostQueued_; }
  void wake() const { wake_(); }

 private:
  std::vector<std::unique_ptr<WorkerPool>> lanes_;  // of one thread each, so a body's blocks keep their order
  std::atomic<size_t> next_{0};
  std::atomic<uint64_t> queued_{0};
  uint64_t mostQueued_;
  std::function<void()> wake_;
};

}  // namespace wmserver
