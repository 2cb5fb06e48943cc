// Where a target's SoChar codes 0 to 255 go without finding the target:
// a target type with a table of rooms, one per slot of its user words'
// table (host/calls/user_words.h), has the adapter's SoChar write each code
// straight into the room its words name, while the room's tag is theirs and
// the room has space; every other character takes the adapter's usual way.
// The room's address comes from user1 alone, with no load before it, so
// the store of one character and the load of the cursor by the next are the
// only chain from call to call, as short as a routine that only adds.
//
//   static inline CharRooms charRooms{};  // in the target type
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/calls/user_words.h"

namespace wmhost {

// A line of its own each: the owners of neighbouring slots may write their
// cursors on different threads.
struct alignas(64) CharRoom {
  unsigned char* cursor = nullptr;  // where the next code goes
  unsigned char* end = nullptr;     // full when the cursor reaches it
  uint32_t tag = 0;                 // the user2 of the claim that owns it, 0 for none
};

using CharRooms = std::array<CharRoom, UserWords::kSlots>;

// Writes `ch` into the room the words name; false when the room is not
// theirs, is full, or `ch` is above 255.
inline bool putInRoom(CharRooms& rooms, int32_t ch, uint32_t user1, uint32_t user2) {
  if (user1 >= UserWords::kSlots) return false;
  // The offset in 32 bits, which need no widening: user1 is below kSlots.
  auto& room = *reinterpret_cast<CharRoom*>(reinterpret_cast<char*>(rooms.data()) +
                                            static_cast<uint32_t>(user1 * uint32_t{sizeof(CharRoom)}));
  // Each test a compare and a branch the processor fuses into one step.
  if (room.tag != user2 || static_cast<uint32_t>(ch) > 255) return false;
  unsigned char* const at = room.cursor;
  if (at == room.end) return false;
  *at = static_cast<unsigned char>(ch);
  room.cursor = at + 1;
  return true;
}

}  // namespace wmhost
