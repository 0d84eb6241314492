#include "firmware.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "file_descriptor.h"
#include "kit/status.h"

namespace Vel::Sim {

namespace {

constexpr std::array<uint8_t, 4> kMagic = {'V', 'S', 'F', 'W'};
constexpr uint32_t kCrcPolynomial = 0xEDB88320;  // reflected 0x04C11DB7
constexpr size_t kRevisionBytes = 2;

uint32_t littleEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

bool readExactly(int fd, uint8_t* into, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = read(fd, into + done, size - done);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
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
    return Status::kInvalidParameter;
  }
  FileDescriptor file(open(path, O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    return errno == ENOENT || errno == ENOTDIR ? Status::kFileNotFound
                                               : Status::kFirmwareUpdateFailed;
  }
  struct stat info {};
  if (fstat(file.get(), &info) != 0) {
    return Status::kFirmwareUpdateFailed;
  }
  if (!S_ISREG(info.st_mode)) {
    return Status::kFileNotFound;
  }
  const auto size = static_cast<uint64_t>(info.st_size);
  if (size < kFirmwareHeaderBytes + kRevisionBytes ||
      size > kFirmwareHeaderBytes + kMaxFirmwarePayload) {
    return Status::kFirmwareUnsupported;
  }
  std::vector<uint8_t> image(static_cast<size_t>(size));
  if (!readExactly(file.get(), image.data(), image.size())) {
    return Status::kFirmwareUpdateFailed;
  }
  const uint32_t length = littleEndian32(&image[4]);
  if (std::memcmp(image.data(), kMagic.data(), kMagic.size()) != 0 ||
      length != size - kFirmwareHeaderBytes ||
      littleEndian32(&image[8]) != crc32(&image[kFirmwareHeaderBytes], length)) {
    return Status::kFirmwareUnsupported;
  }
  revision =
      static_cast<uint16_t>(image[kFirmwareHeaderBytes] | image[kFirmwareHeaderBytes + 1] << 8);
  return Status::kSuccess;
}

}  // namespace Vel::Sim
