#pragma once

#include <cstdint>
#include <string>

#include "kit/busload.h"
#include "kit/filters.h"

// Bus load of a net: a socket of its own on the net's interface sees every frame on the bus,
// whoever sent it, FD frames included, and counts each with its exact wire time
// (kit/frame_bits.h, kit/fd_frame_bits.h) at the net's bit rates. The tap is opened by the first
// load reading on the net in this process, not with the handles, so that a process that never asks
// pays nothing; a thread empties its queue every few milliseconds so that no frame is missed
// between readings, and it closes with the net's last handle.
namespace Vel::SocketCan {

// The rates a net's frames take their wire time at, in bit/s: the nominal one, and the data
// phase's of FD frames with BRS.
struct LoadRates {
  uint32_t nominal = 0;
  uint32_t data = 0;
};

// Opens the net's tap if it has none, counting at `rates`: CAN_SUCCESS, with `started` telling
// whether it was opened just now, or the status of a socket that cannot be opened.
int32_t startLoad(int netIndex, const std::string& interface, int ifindex, const LoadRates& rates,
                  bool& started);
// Closes the net's tap.
void stopLoad(int netIndex);
bool loadRunning(int netIndex);

// The totals so far, after counting what the tap has queued; at `rates` from now on, each unless
// it is 0.
Kit::LoadTotals loadTotals(int netIndex, const LoadRates& rates);

// What a handle measures of the frames its filters pass: mode 1 their hardware part, mode 2
// all of them; mode 0 ends it. `key` names the handle. Starting anew clears the totals.
void setFilteredLoad(int netIndex, const void* key, int32_t mode, const Kit::FilterState& filters);
// The handle's filters changed.
void updateFilteredLoad(int netIndex, const void* key, const Kit::FilterState& filters);
Kit::LoadTotals filteredLoadTotals(int netIndex, const void* key, const LoadRates& rates);

}  // namespace Vel::SocketCan
