#pragma once

#include <vel/VelAPI_Interface.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velcan {

using Vel::VelAPI_Interface::VelAPI_InterfaceTypes::CBusload;
using Vel::VelAPI_Interface::VelAPI_InterfaceTypes::CCounterData;
using Vel::VelAPI_Interface::VelAPI_InterfaceTypes::CStatusData;

// The blocks that stats prints, each a few lines led by its label in a column of 10.
std::string formatStatus(const CStatusData& status);
std::string formatCounters(const CCounterData& counters);
std::string formatBusload(std::string_view label, const CBusload& busload);

// The bits the frames counted by a bus-load reading take on the wire, from start of frame to the
// end of the interframe space: without stuff bits (47 + 8n for a standard frame with n data
// bytes, 67 + 8n for an extended one) and with the most stuff bits there can be (55 + 10n and
// 80 + 10n). A remote frame carries no data bits, so only data bytes counted add to n.
struct WireBits {
  uint64_t least = 0;
  uint64_t most = 0;
  bool operator==(const WireBits&) const = default;
};
WireBits wireBitsOf(const CBusload& busload);

// The line under a bus-load block that puts its counts in bits and, at the CAN rate the baud
// code names, in time on the wire:
// "          on the wire 111000 to 135000 bits, 222.000 to 270.000 ms at 500 kbit/s\n".
// Empty for a code that is no CAN rate (a K-Line unit's frames are no CAN frames).
std::string formatWire(const CBusload& busload, int32_t baudrate);

// The library fills the counters only on nets that keep them and leaves the object as it was
// on the others. A reading that starts from sentinelCounters() and still holds the sentinel
// was not reported: no counter reaches these values all at once.
CCounterData sentinelCounters();
bool countersReported(const CCounterData& counters);

// The line of the frames a channel lost since it opened:
// "lost      4096 frames since the channel opened\n", or that the driver does not tell.
std::string formatLostFrames(std::optional<uint64_t> lost);

// The line of CAN FD: "fd        data bit rate 2000000 bit/s\n", or that the driver has no FD
// (dataBitRate none).
std::string formatFd(std::optional<uint32_t> dataBitRate);

// A load in hundredths of a per cent as a percentage: 1234 gives "12.34 %".
std::string formatLoad(uint32_t hundredthsOfPercent);

}  // namespace velcan
