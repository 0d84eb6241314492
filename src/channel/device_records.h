#pragma once

#include <cstdint>

namespace Vel::VelAPI_Interface {

// canGetDeviceList takes no capacity, so a device plugged in between counting and listing
// would make the driver write past a buffer of exactly the counted records. The spare records
// take such an overflow; only the counted records are ever read.
inline constexpr uint32_t kSpareDeviceRecords = 16;

// A list longer than the positions CDeviceList::get_GetDevice can reach would be of no use, so
// a larger count (a driver answering -1, say) is refused like a buffer that cannot be obtained.
inline constexpr uint32_t kMaxDeviceRecords = 65536;

}  // namespace Vel::VelAPI_Interface
