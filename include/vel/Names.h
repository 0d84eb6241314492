#pragma once

/// \file
/// Names of the library's enumerators as text, the text users type for nets and bit rates,
/// and the data lengths of CAN FD frames, for logs, messages and command lines.
///
/// Every function is pure and safe to call from any thread; the views returned point into the
/// library's own constant tables and stay valid as long as the library is loaded.

#include <cstdint>
#include <optional>
#include <string_view>

#include "Enumerations.h"
#include "VelAPI_Export.h"

namespace Vel::VelAPI_Interface {

/// \brief The enumerator's name of a status: StatusName(CAN_RX_TIMEOUT) is "CAN_RX_TIMEOUT".
/// \param status any status, named or not
/// \return the name; an empty view for a value that no enumerator of eErrorCodesCanChannel
///   has, such as a status of a newer driver: show such a value by its number
VEL_API std::string_view StatusName(VelAPI_InterfaceTypes::eErrorCodesCanChannel status);

/// \brief The enumerator's name of a net: NetName(VIRTUAL_DEVICE_1_CH1) is
/// "VIRTUAL_DEVICE_1_CH1".
/// \param net any net number
/// \return the name; NO_NET_NUMBER is an enumerator too and has its name, "NO_NET_NUMBER",
///   though it stands for no net. An empty view for a value that no enumerator of eNetNumbers
///   has.
VEL_API std::string_view NetName(VelAPI_InterfaceTypes::eNetNumbers net);

/// \brief The net a text names.
/// \param text an enumerator's name in any case ("VIRTUAL_DEVICE_1_CH1",
///   "virtual_device_1_ch1", also "NO_NET_NUMBER"), or the decimal number of an enumerator
///   ("27"; leading zeros allowed)
/// \return the net; nothing for anything else: a number no enumerator has, a sign, a hex
///   number, white space or other characters before or after, an empty text, or a number too
///   large for any net
VEL_API std::optional<VelAPI_InterfaceTypes::eNetNumbers> ParseNet(std::string_view text);

/// \brief The net's short name for log files: NetLogName(VIRTUAL_DEVICE_1_CH1) is
/// "virt1_ch1_27", its device, its channel and its number.
///
/// Each log name has at most 15 characters, so that tools which replay a log onto network
/// interfaces of the same names (canplayer) take it; has only lower-case letters, digits and
/// '_', starting with a letter; and ends in the net's number, which no other net's log name
/// ends in, so that tools which number channels by the digits at the end of a name (python-can's
/// ASC and BLF writers) keep the nets apart.
/// \param net any net number
/// \return the log name; an empty view for NO_NET_NUMBER and for a value that no net has
VEL_API std::string_view NetLogName(VelAPI_InterfaceTypes::eNetNumbers net);

/// \brief The net whose log name a text is.
/// \param text a log name in any case ("virt1_ch1_27", "VIRT1_CH1_27")
/// \return the net; nothing for anything else: an enumerator's name or a number (ParseNet()
///   reads those), white space or other characters before or after, an empty text
VEL_API std::optional<VelAPI_InterfaceTypes::eNetNumbers> ParseNetLogName(std::string_view text);

/// \brief The enumerator's name of a baud-rate code: BaudrateName(KBITS500) is "KBITS500",
/// BaudrateName(KLINE10400) is "KLINE10400".
/// \param baudrate any value
/// \return the name; an empty view for a value that is no code
VEL_API std::string_view BaudrateName(VelAPI_InterfaceTypes::eBaudrates baudrate);

/// \brief The bit rate that a baud-rate code stands for: 500000 for KBITS500, 10400 for
/// KLINE10400.
/// \param baudrate any value
/// \return the bit rate in bits per second; 0 for a value that is no code
VEL_API uint32_t BaudrateBitRate(VelAPI_InterfaceTypes::eBaudrates baudrate);

/// \brief The baud-rate code a text names.
/// \param text an enumerator's name in any case ("KBITS500", "kbits500"), or a bit rate in
///   bits per second, as a whole number ("500000", "10400") or with a suffix k or K
///   (thousands) or m or M (millions) and then optionally a decimal fraction of at most three
///   digits before k, six before M ("500k", "125K", "1M", "1m", "10.4k", "0.8M"). A number is
///   a bit rate, never a code: "2" is no baud rate, "500k" is KBITS500.
/// \return the code; nothing for a rate that no code has ("499k", "1.5M"), a point without
///   digits on both sides, a sign, white space or other characters before or after, an empty
///   text, or a number too large for any rate
VEL_API std::optional<VelAPI_InterfaceTypes::eBaudrates> ParseBaudrate(std::string_view text);

/// \brief The bit rate a text gives, for a rate that no baud-rate code need have, such as the
/// data bit rate of CCanChannel::CanSetFdMode().
/// \param text a bit rate in bits per second in the forms that ParseBaudrate() reads for a
///   rate ("2000000", "2M", "2.5M", "500k"); enumerator names are not rates here
/// \return the rate in bits per second; nothing for 0, for a text ParseBaudrate() would not
///   read as a rate, or for a rate above 4294967295
VEL_API std::optional<uint32_t> ParseBitRate(std::string_view text);

/// \brief Whether an FD frame can have exactly this many data bytes: 0 to 8, 12, 16, 20, 24,
/// 32, 48 or 64.
/// \param length a number of data bytes
/// \return true for those lengths, false for any other
VEL_API bool IsFdLength(uint32_t length);

/// \brief The 4-bit length code (DLC) on the wire of an FD frame of this many data bytes:
/// FdDlc(12) is 9, FdDlc(64) is 15.
/// \param length a number of data bytes
/// \return the code, 0 to 15; nothing for a length that is no FD length (IsFdLength())
VEL_API std::optional<uint8_t> FdDlc(uint32_t length);

/// \brief The data bytes of an FD frame whose length code is dlc: FdLengthOfDlc(9) is 12.
/// \param dlc a length code
/// \return the number of data bytes; nothing for a code above 15
VEL_API std::optional<uint8_t> FdLengthOfDlc(uint32_t dlc);

/// \brief The smallest FD length that holds this many bytes, what a sender pads an FD frame
/// to: FdPaddedLength(9) is 12, FdPaddedLength(12) is 12.
/// \param length a number of data bytes
/// \return the FD length; nothing for a length above 64
VEL_API std::optional<uint8_t> FdPaddedLength(uint32_t length);

}  // namespace Vel::VelAPI_Interface
