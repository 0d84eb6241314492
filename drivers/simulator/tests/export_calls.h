#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/exports.h"
#include "kit/status.h"
#include "segment/bus_layout.h"

// Short ways for the simulator's tests to call its exports, as an application's driver calls
// go, and to reach what those calls leave on the bus.
namespace Vel::Sim::Calls {

inline constexpr int32_t kNoLimit = -1;

// A handle on the net, or null.
inline void* open(int32_t net, int32_t echo = 0, int32_t timeoutMs = 200) {
  void* handle = nullptr;
  return canOpen(net, 0, echo, timeoutMs, timeoutMs, "unit", "", "", &handle) == CAN_SUCCESS
             ? handle
             : nullptr;
}

inline st_canmsg frame(uint32_t id, std::vector<uint8_t> data = {}) {
  st_canmsg m{};
  m.id = id;
  m.len = static_cast<uint8_t>(data.size());
  for (size_t i = 0; i < data.size() && i < 8; ++i) {
    m.data[i] = data[i];
  }
  return m;
}

inline int32_t send(void* handle, uint32_t id) {
  const st_canmsg m = frame(id);
  int32_t count = 1;
  return canSend(handle, &m, &count);
}

// Every frame there is to read now; the status of the first read that found none, or failed.
inline std::vector<st_canmsg> readAll(void* handle, int32_t* lastStatus = nullptr) {
  std::vector<st_canmsg> all;
  for (;;) {
    st_canmsg batch[16];
    int32_t count = 16;
    const int32_t status = canReadNoWait(handle, batch, &count);
    if (status != CAN_SUCCESS || count == 0) {
      if (lastStatus != nullptr) {
        *lastStatus = status;
      }
      return all;
    }
    all.insert(all.end(), batch, batch + count);
  }
}

// The bus this process works on; null when it cannot be attached.
BusMemory* bus();

// The slot of one of this process's handles.
HandleSlot& slotOf(void* handle);

// "" when status is what was expected, else a description naming `what`.
std::string expect(const char* what, int32_t status, int32_t expected);

}  // namespace Vel::Sim::Calls
