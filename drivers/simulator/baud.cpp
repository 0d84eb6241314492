#include "baud.h"

#include <array>
#include <cstddef>

namespace Vel::Sim {

namespace {

struct BaudRate {
  int32_t code;
  uint32_t bitsPerSecond;
  bool kLine;
};

constexpr std::array<BaudRate, kBaudCodeCount> kRates = {{
    {0, 1'000'000, false},
    {1, 800'000, false},
    {2, 500'000, false},
    {3, 250'000, false},
    {4, 125'000, false},
    {5, 100'000, false},
    {6, 50'000, false},
    {6400, 6400, true},
    {9600, 9600, true},
    {10400, 10400, true},
    {57600, 57600, true},
    {115200, 115200, true},
}};

constexpr int32_t kDefaultCan = 2;  // 500 kbit/s
constexpr int32_t kDefaultKLine = 10400;

}  // namespace

int baudIndex(int32_t code) {
  for (int i = 0; i < kBaudCodeCount; ++i) {
    if (kRates[static_cast<std::size_t>(i)].code == code) {
      return i;
    }
  }
  return -1;
}

uint32_t bitRateOf(int32_t code) {
  const int index = baudIndex(code);
  return index < 0 ? 0 : kRates[static_cast<std::size_t>(index)].bitsPerSecond;
}

bool baudSuitsNet(int32_t code, bool kLineNet) {
  const int index = baudIndex(code);
  return index >= 0 && kRates[static_cast<std::size_t>(index)].kLine == kLineNet;
}

int32_t defaultBaud(bool kLineNet) { return kLineNet ? kDefaultKLine : kDefaultCan; }

}  // namespace Vel::Sim
