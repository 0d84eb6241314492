#pragma once

#include "kit/handle_value.h"

namespace Vel::Sim {

// The handle slots of a bus.
inline constexpr int kMaxHandles = 128;

// One opening of a handle slot: the slot and the slot's generation at that opening, as the
// handle's value names them. A closed and reopened slot has a new generation, so an old
// identity never matches the new opening. It lies in the bus, so its layout is the kit's.
using SlotId = Kit::HandleId;
static_assert(sizeof(SlotId) == 4);

}  // namespace Vel::Sim
