/*
 * Wraps the library's baud-rate functions, turning their empty results into nullopt and unreadable
 * text into an ArgumentError.
 */
#include "baud_names.h"

#include <string>

#include "errors.h"
#include "text.h"

namespace velcan {

using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

std::optional<std::string_view> baudName(int32_t baudrate) {
  const std::string_view name =
      Vel::VelAPI_Interface::BaudrateName(static_cast<eBaudrates>(baudrate));
  return name.empty() ? std::nullopt : std::optional(name);
}

std::optional<uint32_t> bitRate(int32_t baudrate) {
  // A bit rate of 0 is the library's answer for a code it has no rate for.
  const uint32_t bits = Vel::VelAPI_Interface::BaudrateBitRate(static_cast<eBaudrates>(baudrate));
  return bits == 0 ? std::nullopt : std::optional(bits);
}

std::optional<uint32_t> canBitRate(int32_t baudrate) {
  // Compares codes, not speeds: KBITS1000 is the lowest CAN code and KBITS50 the highest. A code
  // between them without a rate still gives none through bitRate.
  if (baudrate < KBITS1000 || baudrate > KBITS50) {
    return std::nullopt;
  }
  return bitRate(baudrate);
}

eBaudrates parseBaudrate(std::string_view text) {
  if (const auto code = Vel::VelAPI_Interface::ParseBaudrate(text)) {
    return *code;
  }
  // Text that starts with a digit was meant as a rate, so the message lists the known rates; other
  // text is treated as a misspelt name.
  if (!text.empty() && isDecimalDigit(text.front())) {
    throw ArgumentError("no baud rate of " + std::string(text) +
                        ": the driver knows 1000k, 800k, 500k, 250k, 125k, 100k and 50k "
                        "(CAN) and 6400, 9600, 10400, 57600 and 115200 (K-Line)");
  }
  throw ArgumentError("unknown baud rate '" + std::string(text) +
                      "': give a name such as KBITS500 or a bit rate such as 500000 or 500k");
}

}  // namespace velcan
