#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "handles/handle.h"

// The open handles of this process. A handle value names a slot and the slot's generation, so
// a closed handle stays invalid after its slot has been reused; a forked child starts with no
// handles, so the values its parent passed down are invalid there.
namespace Vel::SocketCan {

inline constexpr int kMaxHandles = 128;

// The handle behind a value, or null. The caller's reference keeps the socket open while the
// call runs, even if another thread closes the handle meanwhile.
std::shared_ptr<Handle> findHandle(const void* value);

// CAN_SUCCESS with the new handle's value, or CAN_TOO_MANY_HANDLES.
int32_t addHandle(std::shared_ptr<Handle> handle, void*& value);

// Takes the handle out of the table; null if the value names none.
std::shared_ptr<Handle> removeHandle(const void* value);

// Every open handle, in the order they were opened.
std::vector<std::shared_ptr<Handle>> openHandles();

// Taking an interface down and up again to change its rates leaves an error on every socket
// bound to it; the handles of this process did it themselves and must not report it.
void forgetDownAndUp(int netIndex);

}  // namespace Vel::SocketCan
