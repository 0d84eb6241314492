#pragma once

#include <cstdint>

namespace Vel::Sim {

// One opening of a handle slot: the slot (index + 1, so that 0 is nobody) and the slot's
// generation at that opening. A closed and reopened slot has a new generation, so an old
// identity never matches the new opening.
struct SlotId {
  uint16_t slotPlusOne;
  uint16_t generation;
  bool operator==(const SlotId&) const = default;
  bool empty() const { return slotPlusOne == 0; }
};

}  // namespace Vel::Sim
