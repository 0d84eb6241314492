#pragma once

#include <string>

// Which process owns an interface, among all the processes on it: a record per interface in a
// folder every user may write to (VEL_SOCKETCAN_RUN_DIR, else /tmp/velcan-socketcan), read and
// written under flock. The record names the owner's liveness mark, an abstract unix socket that
// the kernel unbinds when the process ends however it ends, so that a dead owner holds nothing.
// Where the record cannot be used (a folder another user made private), ownership holds only
// among the handles of this process, and a notice says why.
namespace Vel::SocketCan::OwnerRecord {

// Whether this process owns the interface; when no living process does, it takes it.
bool holdOrTake(const std::string& interface);
// This process owns the interface from now on, whoever did before.
void take(const std::string& interface);
// This process has no handle on the interface any more: if it owns it, nobody does.
void release(const std::string& interface);

}  // namespace Vel::SocketCan::OwnerRecord
