#pragma once

#include <cstdint>
#include <string>

#include "config/net_map.h"

// The process's map of nets to interfaces, read from the environment at the first call that
// needs it and kept for the life of the process.
namespace Vel::SocketCan {

// CAN_SUCCESS with the map, or CAN_INIT_ERROR for a VEL_SOCKETCAN_NETS that cannot be read
// (the reason then goes to standard error once). Unset or empty: the default map.
int32_t processNetMap(const NetMap*& map);

// The interface of a net (dense index); CAN_NET_NOT_AVAILABLE, and a notice naming the net, when
// no interface carries it.
int32_t interfaceOfNet(int netIndex, std::string& interface);

}  // namespace Vel::SocketCan
