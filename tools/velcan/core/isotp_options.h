#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The option values of velcan isotp in the forms of can-utils' isotpsend, isotprecv and
// isotpdump: identifiers and addresses in hex, an identifier of 8 or more digits extended.
namespace velcan {

struct IsoTpId {
  uint32_t id = 0;
  bool extended = false;
};

// "7E0" is a standard identifier, "18DA10F1" (8 digits or more) an extended one, as can-utils
// tells them apart.
IsoTpId parseIsoTpId(std::string_view text, std::string_view what);

// A byte in hex ("F1", "0x7f"): -x addresses, -b block size, -m STmin, padding bytes.
uint8_t parseHexByte(std::string_view text, std::string_view what);

// "-x EXT[:RXEXT]": the address byte this side sends, and the one it takes (EXT without RXEXT).
struct AddressPair {
  uint8_t tx = 0;
  uint8_t rx = 0;
};
AddressPair parseAddressPair(std::string_view text);

// "-p [TX]:[RX]": the byte the frames sent are padded with, and the one the frames received
// must be padded with; "AA" alone is TX.
struct PaddingPair {
  std::optional<uint8_t> tx;
  std::optional<uint8_t> rx;
};
PaddingPair parsePaddingPair(std::string_view text);

// "-L MTU:TX_DL:FLAGS": 16 is classic CAN (TX_DL 8), 72 CAN FD with TX_DL 8, 12, 16, 20, 24, 32,
// 48 or 64; FLAGS in hex, bit 0 for bit-rate switching.
struct LinkLayer {
  bool fd = false;
  uint8_t txDl = 8;
  bool bitRateSwitch = false;
};
LinkLayer parseLinkLayer(std::string_view text);

}  // namespace velcan
