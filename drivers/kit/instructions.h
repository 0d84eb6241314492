#pragma once

#include <cstdint>

// Request codes of canInstruction that our drivers share: the caller puts one into the word, the
// driver answers in it; a code the driver does not know gives CAN_INVALID_PARAMETER. velcan asks
// for the loss total with the same numbers (tools/velcan/channel.cpp), through the library.
namespace Vel::Kit {

// The driver's revision, as canStatus reports it.
inline constexpr uint32_t kInstructionRevision = 0;
// The frames the handle lost since it opened, an exact 64-bit count in two halves. The count
// can grow between the two calls: read the high half, the low half, and the high half again.
inline constexpr uint32_t kInstructionLostFramesLow = 0x56530001;
inline constexpr uint32_t kInstructionLostFramesHigh = 0x56530002;

}  // namespace Vel::Kit
