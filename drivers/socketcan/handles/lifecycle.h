#pragma once

#include <cstdint>

// The end of handles, and whether the driver counts as running.
namespace Vel::SocketCan {

// Closes an open handle of this process: its waiting calls end with CAN_INVALID_HANDLE, its
// ownership passes on. CAN_INVALID_HANDLE for any other value.
int32_t closeHandle(const void* handle);
// Closes every handle of this process.
void closeAllHandles();

// Set by an open and _startApi, cleared by _stopApi.
void setApiRunning(bool running);
bool apiRunning();

}  // namespace Vel::SocketCan
