#pragma once

#include <algorithm>
#include <cstdint>

// The bounds that every driver keeps alike.
namespace Vel::Kit {

// canSetTxDelay takes 0 to a second, in microseconds.
inline constexpr int32_t kMaxTxDelayUs = 1'000'000;

// A frame's msgLost is one byte: the frames lost since the frame before it, at most 255.
inline constexpr uint32_t kMaxMsgLost = 255;

inline uint8_t msgLostOf(uint64_t lostSinceLastFrame) {
  return static_cast<uint8_t>(std::min<uint64_t>(lostSinceLastFrame, kMaxMsgLost));
}

}  // namespace Vel::Kit
