#include "devices/firmware.h"

#include <array>
#include <cstring>
#include <vector>

#include "kit/status.h"
#include "platform/platform.h"

namespace Vel::Sim {

namespace {

constexpr std::array<uint8_t, 4> kMagic = {'V', 'S', 'F', 'W'};
constexpr uint32_t kCrcPolynomial = 0xEDB88320;  // reflected 0x04C11DB7
constexpr size_t kRevisionBytes = 2;

uint32_t littleEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

}  // namespace

uint32_t crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc >> 1) ^ ((crc & 1U) != 0 ? kCrcPolynomial : 0U);
    }
  }
  return ~crc;
}

int32_t checkFirmwareFile(const char* path, uint16_t& revision) {
  if (path == nullptr || *path == '\0') {
    return CAN_INVALID_PARAMETER;
  }
  std::vector<uint8_t> image;
  switch (Platform::readRegularFile(path, kFirmwareHeaderBytes + kMaxFirmwarePayload, image)) {
    case Platform::FileRead::kOk:
      break;
    case Platform::FileRead::kNotFound:
      return CAN_FILE_NOT_FOUND;
    case Platform::FileRead::kTooLarge:
      return CAN_FIRMWARE_UNSUPPORTED;
    case Platform::FileRead::kFailed:
      return CAN_FIRMWAREUPDATE_FAILED;
  }
  const size_t size = image.size();
  if (size < kFirmwareHeaderBytes + kRevisionBytes) {
    return CAN_FIRMWARE_UNSUPPORTED;
  }
  const uint32_t length = littleEndian32(&image[4]);
  if (std::memcmp(image.data(), kMagic.data(), kMagic.size()) != 0 ||
      length != size - kFirmwareHeaderBytes ||
      littleEndian32(&image[8]) != crc32(&image[kFirmwareHeaderBytes], length)) {
    return CAN_FIRMWARE_UNSUPPORTED;
  }
  revision =
      static_cast<uint16_t>(image[kFirmwareHeaderBytes] | image[kFirmwareHeaderBytes + 1] << 8);
  return CAN_SUCCESS;
}

}  // namespace Vel::Sim
