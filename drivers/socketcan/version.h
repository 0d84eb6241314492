#pragma once

#include <cstdint>

namespace Vel::SocketCan {

// 1.0, as canStatus and canInstruction report it.
inline constexpr uint16_t kDriverRevision = 0x0100;

}  // namespace Vel::SocketCan
