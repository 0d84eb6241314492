#pragma once

#include <vel/VelAPI_Interface.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace velcan {

using Vel::VelAPI_Interface::VelAPI_InterfaceTypes::eBaudrates;

// The enumerator name of a baud-rate code, if it has one.
std::optional<std::string_view> baudName(int32_t baudrate);

// The bit rate in bits per second that a baud-rate code stands for, if it is one.
std::optional<uint32_t> bitRate(int32_t baudrate);

// The bit rate of a CAN baud-rate code (KBITS1000 to KBITS50); none for the K-Line rates, whose
// frames are no CAN frames, and for codes without a name.
std::optional<uint32_t> canBitRate(int32_t baudrate);

// A baud rate as the library's ParseBaudrate reads it: by enumerator name (any case,
// "KBITS500"), by bit rate ("500000") or by bit rate with a k or M suffix in either case
// ("500k", "1M", "10.4k"). Only the rates the driver knows are accepted.
eBaudrates parseBaudrate(std::string_view text);

}  // namespace velcan
