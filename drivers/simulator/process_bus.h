#pragma once

#include <cstdint>
#include <string>

#include "bus_layout.h"

// The bus this process works on, attached on first use and kept for the life of the process
// (handles of other threads may be in use at any time, so it is never unmapped). The instance
// comes from VELSIM_INSTANCE (default "default"); VELSIM_PACING=1 in the environment of the
// process that creates the bus paces its nets at their bit rates.
namespace Vel::Sim {

// createdNow is set when this very call created the bus.
int32_t processBus(BusMemory*& bus, bool* createdNow = nullptr);

// The shared-memory name of the process's bus; empty before it is attached.
std::string processBusName();

// Whether the driver counts as running in this process: from the first use of the bus, or
// _startApi, until _stopApi.
bool apiRunning();
void setApiRunning(bool running);

}  // namespace Vel::Sim
