#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include <vel/Enumerations.h>
#include "abi/net_table.h"

// Every baud-rate code with its name and bit rate: codes 0 to 6 for the CAN rates, and the
// K-Line rates, whose code is their bit rate.
namespace Vel::Abi {

namespace Pub = Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

struct BaudEntry {
  std::string_view name;
  Pub::eBaudrates code;
  uint32_t bitsPerSecond;
  NetKind kind;  // the nets a rate suits
};

// In the order of the enumeration. VEL_ABI_BAUDRATES(X) calls X(name, bit rate, kind) once per
// enumerator.
// clang-format off
#define VEL_ABI_BAUDRATES(X)          \
  X(KBITS1000,   1'000'000, Can)      \
  X(KBITS800,      800'000, Can)      \
  X(KBITS500,      500'000, Can)      \
  X(KBITS250,      250'000, Can)      \
  X(KBITS125,      125'000, Can)      \
  X(KBITS100,      100'000, Can)      \
  X(KBITS50,        50'000, Can)      \
  X(KLINE6400,       6'400, KLine)    \
  X(KLINE9600,       9'600, KLine)    \
  X(KLINE10400,     10'400, KLine)    \
  X(KLINE57600,     57'600, KLine)    \
  X(KLINE115200,   115'200, KLine)
// clang-format on

#define VEL_ABI_BAUD_ENTRY(name, bits, kind) BaudEntry{#name, Pub::name, bits, NetKind::kind},
inline constexpr std::array kBaudrates{VEL_ABI_BAUDRATES(VEL_ABI_BAUD_ENTRY)};
#undef VEL_ABI_BAUD_ENTRY

// The same list as cases of a switch without default: an enumerator missing from the list
// fails the build (-Wswitch), one listed twice is a duplicate case.
constexpr bool isListedBaudrate(Pub::eBaudrates code) {
#define VEL_ABI_BAUD_CASE(name, bits, kind) case Pub::name:
  switch (code) {
    VEL_ABI_BAUDRATES(VEL_ABI_BAUD_CASE)
    return true;
  }
#undef VEL_ABI_BAUD_CASE
  return false;
}

#undef VEL_ABI_BAUDRATES

// The entry of a baud-rate code, or nullptr for a value that is no code.
constexpr const BaudEntry* findBaudrate(int32_t code) {
  for (const BaudEntry& entry : kBaudrates) {
    if (entry.code == code) {
      return &entry;
    }
  }
  return nullptr;
}

// The dense index of a code in kBaudrates, for per-rate tallies; -1 for a value that is no code.
constexpr int baudrateIndex(int32_t code) {
  const BaudEntry* entry = findBaudrate(code);
  return entry != nullptr ? static_cast<int>(entry - kBaudrates.data()) : -1;
}

namespace BaudTableDetail {

// A K-Line code is its own bit rate, and no two codes share a rate (a rate typed by a user
// names one code).
constexpr bool codesAndRatesAgree() {
  for (const BaudEntry& entry : kBaudrates) {
    if (entry.kind == NetKind::KLine && static_cast<uint32_t>(entry.code) != entry.bitsPerSecond) {
      return false;
    }
    for (const BaudEntry& other : kBaudrates) {
      if (&other != &entry && other.bitsPerSecond == entry.bitsPerSecond) {
        return false;
      }
    }
  }
  return true;
}
static_assert(codesAndRatesAgree());

}  // namespace BaudTableDetail

}  // namespace Vel::Abi
