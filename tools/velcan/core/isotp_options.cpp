#include "core/isotp_options.h"

#include <array>
#include <string>

#include "core/errors.h"
#include "core/numbers.h"

namespace velcan {

namespace {

constexpr uint32_t kMaxStandardId = 0x7FF;
constexpr uint32_t kMaxExtendedId = 0x1FFFFFFF;
// can-utils reads an identifier of more than 7 digits as extended.
constexpr std::size_t kExtendedDigits = 8;

std::string_view withoutPrefix(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    return text.substr(2);
  }
  return text;
}

}  // namespace

IsoTpId parseIsoTpId(std::string_view text, std::string_view what) {
  const bool extended = withoutPrefix(text).size() >= kExtendedDigits;
  const uint64_t max = extended ? kMaxExtendedId : kMaxStandardId;
  const auto id = static_cast<uint32_t>(parseHex(text, max, what));
  return {id, extended};
}

uint8_t parseHexByte(std::string_view text, std::string_view what) {
  return static_cast<uint8_t>(parseHex(text, 0xFF, what));
}

AddressPair parseAddressPair(std::string_view text) {
  const std::size_t colon = text.find(':');
  AddressPair pair;
  pair.tx = parseHexByte(text.substr(0, colon), "extended address");
  pair.rx = colon == std::string_view::npos
                ? pair.tx
                : parseHexByte(text.substr(colon + 1), "receive extended address");
  return pair;
}

PaddingPair parsePaddingPair(std::string_view text) {
  const std::size_t colon = text.find(':');
  const std::string_view tx = text.substr(0, colon);
  const std::string_view rx =
      colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
  if (tx.empty() && rx.empty()) {
    throw ArgumentError("padding '" + std::string(text) + "' names no byte (TX, TX:RX or :RX)");
  }
  PaddingPair pair;
  if (!tx.empty()) pair.tx = parseHexByte(tx, "transmit padding byte");
  if (!rx.empty()) pair.rx = parseHexByte(rx, "receive padding byte");
  return pair;
}

LinkLayer parseLinkLayer(std::string_view text) {
  const std::size_t first = text.find(':');
  const std::size_t second =
      first == std::string_view::npos ? std::string_view::npos : text.find(':', first + 1);
  if (second == std::string_view::npos) {
    throw ArgumentError("link layer '" + std::string(text) + "' is not MTU:TX_DL:FLAGS");
  }
  const auto mtu = parseUnsigned(text.substr(0, first), 1000, "MTU");
  const auto txDl = parseUnsigned(text.substr(first + 1, second - first - 1), 64, "TX_DL");
  const auto flags = parseHex(text.substr(second + 1), 0xFF, "link layer flags");
  LinkLayer link;
  if (mtu == 16) {
    if (txDl != 8) throw ArgumentError("classic CAN (MTU 16) has TX_DL 8");
    if (flags != 0) throw ArgumentError("classic CAN (MTU 16) has no flags");
    return link;
  }
  if (mtu != 72) throw ArgumentError("the MTU is 16 (classic CAN) or 72 (CAN FD)");
  constexpr std::array<uint64_t, 8> kTxDls = {8, 12, 16, 20, 24, 32, 48, 64};
  bool known = false;
  for (const uint64_t length : kTxDls) known = known || length == txDl;
  if (!known) throw ArgumentError("TX_DL is 8, 12, 16, 20, 24, 32, 48 or 64");
  link.fd = true;
  link.txDl = static_cast<uint8_t>(txDl);
  link.bitRateSwitch = (flags & 0x01) != 0;
  return link;
}

}  // namespace velcan
