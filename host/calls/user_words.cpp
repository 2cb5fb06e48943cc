#include "host/calls/user_words.h"

namespace wmhost {
namespace {

// One sequence for every table, so no two claims anywhere share a tag.
std::atomic<uint32_t> gNextTag{1};

}  // namespace

UserWords::UserWords(void* owner, Table& table) {
  for (uint32_t i = 0; i < kSlots; ++i) {
    void* expected = nullptr;
    if (table[i].owner.compare_exchange_strong(expected, owner)) {
      table_ = &table;
      slot_ = i;
      tag_ = gNextTag.fetch_add(1) | 0x80000000u;
      table[i].tag.store(tag_, std::memory_order_release);
      return;
    }
  }
}

UserWords::~UserWords() {
  if (tag_ == 0) return;
  (*table_)[slot_].tag.store(0, std::memory_order_release);
  (*table_)[slot_].owner.store(nullptr, std::memory_order_release);
}

}  // namespace wmhost
