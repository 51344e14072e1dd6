#pragma once
// The eight-byte body scramble table. The messaging server uses the same
// value: change it only together with the server (and the test server, which
// includes this header).

#include <cstdint>

namespace Zuvonet {

inline constexpr uint8_t kScrambleTable[8] = {0x5A, 0x3C, 0x96, 0xE1, 0x27, 0xB4, 0x6D, 0xC8};

}  // namespace Zuvonet
