#pragma once

#include <cstdint>

// The value a driver hands out for an open handle. It names a slot of the driver's handle table
// and the slot's generation at that opening, so that a closed handle stays invalid after its
// slot has been reused: the slot (index + 1, so that 0 is nobody) in the low 16 bits, the
// generation (never 0) in the next 16, nothing above, so that it is a pointer on every target.
namespace Vel::Kit {

struct HandleId {
  uint16_t slotPlusOne;
  uint16_t generation;
  bool operator==(const HandleId&) const = default;
  bool empty() const { return slotPlusOne == 0; }
  int slotIndex() const { return slotPlusOne - 1; }
};

namespace HandleBits {
inline constexpr unsigned kGenerationShift = 16;
inline constexpr uintptr_t kFieldMask = 0xFFFF;
}  // namespace HandleBits

inline void* handleValue(HandleId id) {
  return reinterpret_cast<void*>(uintptr_t{id.generation} << HandleBits::kGenerationShift |
                                 id.slotPlusOne);
}

// The identity a value names in a table of `slots` slots; empty for a value that cannot be a
// handle there.
inline HandleId handleIdOf(const void* value, int slots) {
  using HandleBits::kFieldMask;
  using HandleBits::kGenerationShift;
  const auto bits = reinterpret_cast<uintptr_t>(value);
  const auto slotPlusOne = static_cast<uint16_t>(bits & kFieldMask);
  const auto generation = static_cast<uint16_t>(bits >> kGenerationShift & kFieldMask);
  if (bits >> kGenerationShift >> kGenerationShift != 0 || slotPlusOne == 0 ||
      slotPlusOne > slots || generation == 0) {
    return {};
  }
  return {slotPlusOne, generation};
}

// The generation a slot takes at its next opening or closing: never 0, which no value holds.
inline uint16_t nextGeneration(uint16_t generation) {
  return static_cast<uint16_t>(generation == UINT16_MAX ? 1 : generation + 1);
}

}  // namespace Vel::Kit
