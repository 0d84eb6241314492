#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/link_request.h"

// What the kernel tells about a network interface through netlink (RTM_GETLINK): whether it is
// up, whether it is CAN, and for a CAN controller its bit rate, state, error counters and event
// counts; for every interface the frame and byte statistics.
namespace Vel::SocketCan {

// The controller's state as the kernel's CAN drivers report it (enum can_state).
enum class CanState : uint32_t {
  ErrorActive = 0,
  ErrorWarning = 1,
  ErrorPassive = 2,
  BusOff = 3,
  Stopped = 4,
  Sleeping = 5,
};

struct LinkInfo {
  bool found = false;
  int index = 0;
  bool up = false;           // administratively up
  bool isCan = false;        // a CAN interface (ARPHRD_CAN)
  std::string kind;          // the link kind: "vcan", "can", "vxcan", ...
  uint32_t bitRate = 0;      // 0: the interface has none (vcan)
  uint32_t dataBitRate = 0;  // an FD controller's data phase; 0: none set, or no rate (vcan)
  bool fdMode = false;       // a controller whose FD mode is on (CAN_CTRLMODE_FD)
  uint32_t mtu = 0;          // CANFD_MTU (72) or more: the interface carries FD frames
  CanState state = CanState::ErrorActive;
  uint16_t txErrors = 0;  // the controller's error counters, 0 to 255 and more at bus-off
  uint16_t rxErrors = 0;
  uint32_t busErrors = 0;  // events since the interface came up
  uint32_t busOffs = 0;
  uint64_t rxFrames = 0;  // the interface's statistics
  uint64_t txFrames = 0;
  uint64_t rxErrorFrames = 0;
  uint64_t txErrorFrames = 0;
};

// One RTM_NEWLINK message as the kernel sends it, its netlink header first; a message of
// another kind, or one that ends early, gives found == false. Attributes that run past the
// message are not read.
LinkInfo parseLinkMessage(const void* message, size_t length);

// Asks the kernel. CAN_SUCCESS with found == false for an interface that does not exist;
// CAN_DRIVER_ERROR when netlink itself fails.
int32_t queryLink(const std::string& interface, LinkInfo& info);

// Whether the interface carries FD frames: its MTU is that of an FD frame (vcan after
// `ip link set vcan0 mtu 72`, a controller once its FD mode is on).
bool carriesFd(const LinkInfo& info);

// Sets a CAN controller's rates: down, the new timing, up again, as `ip link` does; a data bit
// rate turns the controller's FD mode on. CAN_NO_OWNER_RIGHTS without CAP_NET_ADMIN (with a
// notice saying so), CAN_INVALID_PARAMETER for a rate the controller cannot take,
// CAN_NET_NOT_AVAILABLE for an interface that is gone.
int32_t setTiming(const std::string& interface, int index, const TimingChange& change);

}  // namespace Vel::SocketCan
