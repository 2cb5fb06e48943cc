// What all request bodies together may hold: bytes in memory and bytes in
// the spool files of TMPDIR. A body takes its share as it grows and gives
// it back when it goes; one that finds no room is spooled (memory) or
// refused with 413 (the spool).
#pragma once

#include <atomic>
#include <cstdint>

namespace wmserver {

class BodyBudget {
 public:
  BodyBudget(uint64_t memory, uint64_t spool) : memoryLimit_(memory), spoolLimit_(spool) {}

  bool takeMemory(uint64_t n) { return take(memory_, memoryLimit_, n); }
  void giveMemory(uint64_t n) { memory_.fetch_sub(n, std::memory_order_relaxed); }
  bool takeSpool(uint64_t n) { return take(spool_, spoolLimit_, n); }
  void giveSpool(uint64_t n) { spool_.fetch_sub(n, std::memory_order_relaxed); }

 private:
  static bool take(std::atomic<uint64_t>& used, uint64_t limit, uint64_t n) {
    uint64_t now = used.load(std::memory_order_relaxed);
    do {
      if (n > limit || now > limit - n) return false;
    } while (!used.compare_exchange_weak(now, now + n, std::memory_order_relaxed));
    return true;
  }

  uint64_t memoryLimit_, spoolLimit_;
  std::atomic<uint64_t> memory_{0}, spool_{0};
};

}  // namespace wmserver
