// Counts heap allocations made while counting is switched on. The counter
// replaces malloc, calloc and realloc for the whole benchmark binary, the
// filter library included (operator new comes to malloc as well).
#pragma once

#include <cstdint>

namespace wmb {

struct AllocationCounter {
  static bool on;
  static uint64_t count;
};

// Counts the allocations made during its lifetime into `total`.
class CountAllocations {
 public:
  explicit CountAllocations(uint64_t& total) : total_(total), before_(AllocationCounter::count) {
    AllocationCounter::on = true;
  }
  ~CountAllocations() {
    AllocationCounter::on = false;
    total_ += AllocationCounter::count - before_;
  }
  CountAllocations(const CountAllocations&) = delete;
  CountAllocations& operator=(const CountAllocations&) = delete;

 private:
  uint64_t& total_;
  uint64_t before_;
};

}  // namespace wmb
