#pragma once

#include <cstddef>
#include <cstdint>

// The simulator's firmware image format, little-endian:
//   bytes 0-3   magic "VSFW"
//   bytes 4-7   payload length n, 2 to 1 MiB
//   bytes 8-11  CRC-32 (IEEE 802.3, as zlib computes it) of the payload
//   bytes 12-   the payload, exactly n bytes; its first two bytes are the firmware revision
// Nothing else may follow.
namespace Vel::Sim {

inline constexpr size_t kFirmwareHeaderBytes = 12;
inline constexpr uint32_t kMaxFirmwarePayload = 1U << 20;

uint32_t crc32(const uint8_t* data, size_t size);

// CAN_FILE_NOT_FOUND for a missing file or one that is no regular file,
// CAN_FIRMWAREUPDATE_FAILED when it cannot be read, CAN_FIRMWARE_UNSUPPORTED when it is not an
// image of the format above; on success the revision the image carries.
int32_t checkFirmwareFile(const char* path, uint16_t& revision);

}  // namespace Vel::Sim
