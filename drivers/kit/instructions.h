#pragma once

#include <cstdint>

// Request codes of canInstruction: the caller puts one into the word, the driver answers in it.
// A code no driver knows gives CAN_INVALID_PARAMETER.
namespace Vel::Kit {

// The driver's revision, as canStatus reports it.
inline constexpr uint32_t kInstructionRevision = 0;
// The frames the handle lost since it opened, an exact 64-bit count in two halves. The count
// can grow between the two calls: read the high half, the low half, and the high half again.
inline constexpr uint32_t kInstructionLostFramesLow = 1;
inline constexpr uint32_t kInstructionLostFramesHigh = 2;

}  // namespace Vel::Kit
