#pragma once

#include <cstdint>

namespace Vel::Sim {

// This process's id, cached and renewed in a forked child, so the hot paths need no system
// call to tell their own handles from others'.
int32_t currentPid();

}  // namespace Vel::Sim
