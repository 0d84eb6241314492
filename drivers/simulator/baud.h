#pragma once

#include <cstdint>

// Baud-rate codes as the driver takes them: 0 to 6 for the CAN rates from 1000 kbit/s down to
// 50 kbit/s, and the K-Line rates as their bit rate in bit/s.
namespace Vel::Sim {

inline constexpr int kBaudCodeCount = 12;

// Dense index of a code, for per-rate tallies; -1 for a code that is no rate.
int baudIndex(int32_t code);

// Bits per second of a valid code.
uint32_t bitRateOf(int32_t code);

// CAN rates suit CAN nets, K-Line rates K-Line nets.
bool baudSuitsNet(int32_t code, bool kLineNet);

int32_t defaultBaud(bool kLineNet);

}  // namespace Vel::Sim
