#pragma once

#include <string>

namespace velcan {

// Gives the calling thread real-time scheduling (on POSIX the FIFO policy at its lowest
// priority), so that on a busy machine it runs when it wants to and not when other processes
// leave it room. Returns the system's reason when it refuses (a user without the right to such
// priorities), empty on success.
std::string requestRealtimeScheduling();

}  // namespace velcan
