// The replacement allocator: counts, then hands over to the C library's own.
#include "bench/support/alloc_count.h"

#include <cstddef>
#include <cstdlib>

#ifndef WMF_BENCH_NO_ALLOC_COUNT
extern "C" {
// The C library's own entry points: calling these keeps the replacements below from calling
// themselves.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
}

#endif

namespace wmb {
bool AllocationCounter::on = false;
uint64_t AllocationCounter::count = 0;
}  // namespace wmb

#ifndef WMF_BENCH_NO_ALLOC_COUNT
namespace {
inline void note() {
  if (wmb::AllocationCounter::on) ++wmb::AllocationCounter::count;
}
}  // namespace

extern "C" {

void* malloc(size_t size) noexcept {
  note();
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
  note();
  return __libc_calloc(count, size);
}

// Counts one per call, even when the block shrinks or stays in place.
void* realloc(void* block, size_t size) noexcept {
  note();
  return __libc_realloc(block, size);
}

// Not counted, but replaced with the others so that a block goes back to the same allocator that
// gave it out.
void free(void* block) noexcept { __libc_free(block); }

}  // extern "C"
#endif  // WMF_BENCH_NO_ALLOC_COUNT
