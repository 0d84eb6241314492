#pragma once

#include <cstddef>

// Shared by the POSIX files of the platform: randomness from the kernel.
namespace Vel::Sim::Platform {

// Fills `bytes` with the kernel's randomness; false when it has none to give.
bool fillRandom(void* bytes, size_t size);

}  // namespace Vel::Sim::Platform
