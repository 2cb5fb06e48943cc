/*
 * Claims a free slot in a fixed shared table and publishes it under a fresh tag until destruction.
 */
#include "host/user_words.h"

namespace wmhost {
namespace {

std::atomic<uint32_t> gNextTag{1};

}  // namespace

std::array<UserWords::Slot, UserWords::kSlots> UserWords::slots_{};

UserWords::UserWords(void* owner, const void* kind) {
  for (uint32_t i = 0; i < kSlots; ++i) {
    void* expected = nullptr;
    if (slots_[i].owner.compare_exchange_strong(expected, owner)) {
      slot_ = i;
      slots_[i].kind.store(kind, std::memory_order_relaxed);
      // The top bit keeps the tag nonzero even after the counter wraps: 1 gives 0x80000001.
      tag_ = gNextTag.fetch_add(1) | 0x80000000u;
      slots_[i].tag.store(tag_, std::memory_order_release);
      return;
    }
  }
}

UserWords::~UserWords() {
  if (tag_ == 0) return;
  // Cleared before the owner, or this zero could wipe the next claimant's tag.
  slots_[slot_].tag.store(0, std::memory_order_release);
  slots_[slot_].owner.store(nullptr, std::memory_order_release);
}

}  // namespace wmhost
