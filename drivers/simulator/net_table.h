#pragma once

#include <cstdint>

// The simulated hardware: which devices exist, which nets each has, and how net numbers map to
// the dense indices the shared memory is laid out by. Fixed at build time.
namespace Vel::Sim {

struct DeviceInfo {
  const char* name;  // at most 19 characters, so the device record always ends in a zero byte
  int32_t firstNet;  // a device's nets are firstNet, firstNet + 1, ...
  int32_t netCount;
  bool kLine;
};

inline constexpr int kDeviceCount = 21;
inline constexpr int kNetCount = 46;

const DeviceInfo& deviceAt(int deviceIndex);

// Dense index of a net number, or -1 when no device has that net.
int netIndexOf(int32_t netNumber);
int32_t netNumberAt(int netIndex);
int deviceOfNet(int netIndex);
uint16_t serialNumberOf(int deviceIndex);
// 0 for a device's first net, 1 for its second, and so on.
int positionInDevice(int netIndex);
bool isKLineNet(int netIndex);

// The device that a device number (net number divided by 3) stands for, or -1.
int deviceByNumber(uint32_t deviceNumber);

}  // namespace Vel::Sim
