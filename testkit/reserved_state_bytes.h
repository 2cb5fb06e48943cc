// The bytes of the state block that the published layout leaves unnamed
// (reserved): 17, 20, 21, 26 and 27, and 153 to 155 after the decimal tab
// bits. A host reads none of them; the wrapper filter of the test kit
// (reserved_bytes_filter.cpp) fills them with kReservedFill to prove it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace wmtestkit {

inline constexpr std::array<size_t, 8> kReservedStateBytes = {17, 20, 21, 26, 27, 153, 154, 155};
inline constexpr uint8_t kReservedFill = 0xA5;

}  // namespace wmtestkit
