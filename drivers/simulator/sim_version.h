#pragma once

#include <cstdint>

namespace Vel::Sim {

// Reported as the driver and library revision, and by instruction 0: 1.0.
inline constexpr uint16_t kSimulatorVersion = 0x0100;

}  // namespace Vel::Sim
