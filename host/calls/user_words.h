// The host's table from user words to the objects output calls are for.
// The words are 32 bits each, so they cannot hold a pointer everywhere:
// user1 is a slot of the table, user2 the tag of the claim that holds it, so
// a stale or forged pair finds nothing. Each owner type has a table of its
// own and tags are never shared between tables, so words never find an
// object of another type, and a lookup (once per output call) is a compare
// and a load. Lookups take no lock: objects on other threads never share a
// slot.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace wmhost {

namespace user_words_detail {
// One claim of a table. Outside the class, so that the class's tables may
// be defined in it: clang wants a nested type's member initializers
// complete before a static member of the enclosing class uses them.
struct Slot {
  std::atomic<void*> owner{nullptr};
  std::atomic<uint32_t> tag{0};
};
}  // namespace user_words_detail

class UserWords {
 public:
  static constexpr uint32_t kSlots = 4096;

  // Claims a slot for `owner`; !valid() when every slot is taken.
  template <typename Owner>
  explicit UserWords(Owner* owner) : UserWords(owner, tableOf<Owner>) {}
  ~UserWords();
  UserWords(const UserWords&) = delete;
  UserWords& operator=(const UserWords&) = delete;

  bool valid() const { return tag_ != 0; }
  uint32_t user1() const { return slot_; }
  uint32_t user2() const { return tag_; }

  // The owner of type Owner the words name, or null.
  template <typename Owner>
  static Owner* find(uint32_t user1, uint32_t user2) {
    if (user1 >= kSlots) return nullptr;
    const Slot& s = tableOf<Owner>[user1];
    if (s.tag.load(std::memory_order_acquire) != user2) return nullptr;
    return static_cast<Owner*>(s.owner.load(std::memory_order_relaxed));
  }

 private:
  using Slot = user_words_detail::Slot;
  using Table = std::array<Slot, kSlots>;
  template <typename Owner>
  static inline Table tableOf{};

  UserWords(void* owner, Table& table);

  Table* table_ = nullptr;
  uint32_t slot_ = 0;
  uint32_t tag_ = 0;  // never 0 once claimed
};

}  // namespace wmhost
