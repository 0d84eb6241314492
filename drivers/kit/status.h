#pragma once

#include <cstdint>

// The statuses our drivers answer with, for every driver of namespace Vel. The driver owns
// these numbers; the library passes them through unchanged.
namespace Vel::Status {

inline constexpr int32_t kSuccess = 0;
inline constexpr int32_t kRxTimeout = -1;
inline constexpr int32_t kTxTimeout = -2;
inline constexpr int32_t kIdAlreadyEnabled = -5;
inline constexpr int32_t kIdNotEnabled = -6;
inline constexpr int32_t kInvalidParameter = -7;
inline constexpr int32_t kInvalidHandle = -8;
inline constexpr int32_t kTooManyHandles = -9;
inline constexpr int32_t kHardwareNotFound = -17;
inline constexpr int32_t kInvalidNetNumber = -18;
inline constexpr int32_t kTooManyJ2534Ranges = -19;
inline constexpr int32_t kTooManyJ2534_2Filters = -20;
inline constexpr int32_t kNoOwnerRights = -22;
inline constexpr int32_t kFirmwareUnsupported = -24;
inline constexpr int32_t kFirmwareUpdateFailed = -25;
inline constexpr int32_t kFileNotFound = -27;
inline constexpr int32_t kGetMutexFailed = -104;
inline constexpr int32_t kNoSharedMemory = -105;
inline constexpr int32_t kExeAlreadyStarted = -108;
inline constexpr int32_t kCannotCreateSharedMemory = -109;
inline constexpr int32_t kHardwareInUse = -110;
inline constexpr int32_t kApiNotRunning = -111;

}  // namespace Vel::Status
