#include "isotp_setup.h"

#include <optional>

#include "channel.h"
#include "core/baud_names.h"
#include "core/errors.h"
#include "core/isotp_options.h"
#include "core/net_names.h"
#include "core/numbers.h"

namespace velcan {

using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;
using Vel::VelAPI_Interface::IsoTpResultName;

namespace {

constexpr uint64_t kLongestTimeoutMs = INT32_MAX;

uint32_t timeoutOption(const ParsedArgs& args, std::string_view name, uint32_t fallback) {
  const auto value = args.value(name);
  if (!value) return fallback;
  const auto ms = parseUnsigned(*value, kLongestTimeoutMs, std::string(name));
  if (ms == 0) throw ArgumentError("--" + std::string(name) + " must be at least 1 ms");
  return static_cast<uint32_t>(ms);
}

std::unique_ptr<CIsoTpChannel> loadIsoTpChannel() {
  try {
    return std::make_unique<CIsoTpChannel>();
  } catch (const char* thrown) {
    const std::string reason = Vel::VelAPI_Interface::LastLoadError();
    throw OperationFailure("loading the driver (" + (reason.empty() ? thrown : reason) + ")",
                           CAN_CANT_LOAD_VELDRV32DLL);
  }
}

}  // namespace

std::vector<OptionSpec> isoTpOptions(bool receiver) {
  std::vector<OptionSpec> options = {
      {"source", 's', "ID", "identifier this side sends (hex; 8 digits or more: extended)"},
      {"dest", 'd', "ID", "identifier this side receives (hex, as -s)"},
      {"ext-address", 'x', "EXT[:RXEXT]",
       "extended addressing: the address byte sent, and the one received (default EXT)"},
      {"mixed", '\0', "", "call the address byte of -x an address extension (mixed addressing)"},
      {"padding", 'p', "[TX]:[RX]",
       "pad the frames sent with byte TX; check that the frames received are padded with RX"},
      {"link", 'L', "MTU:TX_DL:FLAGS",
       "link layer: 16:8:0 classic CAN (the default), 72:TX_DL:FLAGS CAN FD (FLAGS 1: BRS)"},
      {"wait-frames", 'w', "NUM", "wait frames accepted in a row as sender (default 10)"},
      {"n-as", '\0', "MS", "N_As: time-out of sending a frame (default 1000)"},
      {"n-bs", '\0', "MS", "N_Bs: time-out of waiting for flow control (default 1000)"},
      {"n-cr", '\0', "MS", "N_Cr: time-out of waiting for a consecutive frame (default 1000)"},
      {"baud", 'B', "RATE", "set the net's baud rate (KBITS500, 500000, 500k); default: keep it"},
  };
  if (receiver) {
    options.push_back({"block-size", 'b', "BS", "block size of this side's flow control (hex)"});
    options.push_back({"stmin", 'm', "STMIN",
                       "STmin of this side's flow control (hex: 00-7F ms, F1-F9 100-900 us)"});
    options.push_back(
        {"max-length", '\0', "BYTES", "longest message taken (default 4095; up to 4294967295)"});
  } else {
    options.push_back({"tx-time", 't', "NS", "N_As in nanoseconds, as isotpsend takes it"});
  }
  return options;
}

IsoTpSession::IsoTpSession(const ParsedArgs& args, bool receiver) {
  const int32_t net = parseNet(args.positional()[0]);
  const auto source = args.value("source");
  const auto dest = args.value("dest");
  if (!source || !dest) throw ArgumentError("-s ID and -d ID are both needed");
  const IsoTpId tx = parseIsoTpId(*source, "source identifier");
  const IsoTpId rx = parseIsoTpId(*dest, "destination identifier");
  if (tx.extended != rx.extended) {
    throw ArgumentError("-s and -d must both be standard or both extended identifiers");
  }
  std::optional<AddressPair> addresses;
  if (const auto ext = args.value("ext-address")) addresses = parseAddressPair(*ext);
  if (args.has("mixed") && !addresses) throw ArgumentError("--mixed needs -x EXT");
  PaddingPair padding;
  if (const auto pad = args.value("padding")) padding = parsePaddingPair(*pad);
  LinkLayer link;
  if (const auto text = args.value("link")) link = parseLinkLayer(*text);
  uint32_t waitFrames = 10;
  if (const auto w = args.value("wait-frames")) {
    waitFrames = static_cast<uint32_t>(parseUnsigned(*w, UINT32_MAX, "wait frames"));
  }
  uint32_t nAs = timeoutOption(args, "n-as", 1000);
  if (const auto ns = args.value("tx-time")) {
    const auto nanos = parseUnsigned(*ns, kLongestTimeoutMs * 1000000, "N_As in nanoseconds");
    nAs = static_cast<uint32_t>(std::max<uint64_t>(1, (nanos + 999999) / 1000000));
  }
  const uint32_t nBs = timeoutOption(args, "n-bs", 1000);
  const uint32_t nCr = timeoutOption(args, "n-cr", 1000);
  uint8_t blockSize = 0;
  uint8_t stMin = 0;
  uint32_t maxLength = 4095;
  if (receiver) {
    if (const auto b = args.value("block-size")) blockSize = parseHexByte(*b, "block size");
    if (const auto m = args.value("stmin")) {
      stMin = parseHexByte(*m, "STmin");
      if (stMin > 0x7F && (stMin < 0xF1 || stMin > 0xF9)) {
        throw ArgumentError("STmin is 00-7F (ms) or F1-F9 (100-900 us)");
      }
    }
    if (const auto l = args.value("max-length")) {
      maxLength = static_cast<uint32_t>(parseUnsigned(*l, UINT32_MAX, "maximum length"));
      if (maxLength == 0) throw ArgumentError("--max-length must be at least 1");
    }
  }
  std::optional<eBaudrates> baudrate;
  if (const auto baud = args.value("baud")) baudrate = parseBaudrate(*baud);

  m_channel = loadIsoTpChannel();
  m_label = netLabel(net);
  CIsoTpChannel& channel = *m_channel;
  if (addresses) {
    check(channel.IsoTpSetAddressing(args.has("mixed") ? ISOTP_MIXED : ISOTP_EXTENDED,
                                     addresses->tx, addresses->rx),
          "setting the addressing");
  }
  check(channel.IsoTpSetPadding(padding.tx.has_value(), padding.tx.value_or(0xCC),
                                padding.rx.has_value(), padding.rx.value_or(0xCC)),
        "setting the padding");
  check(channel.IsoTpSetFlowControl(blockSize, stMin, waitFrames), "setting the flow control");
  check(channel.IsoTpSetTimeouts(nAs, nBs, nCr), "setting the time-outs");
  check(channel.IsoTpSetMaxLength(maxLength), "setting the maximum length");
  check(channel.IsoTpSetFdMode(link.fd, link.txDl, link.bitRateSwitch, 0), "setting CAN FD");
  const auto netNumber = static_cast<eNetNumbers>(net);
  const std::string doing = "opening " + m_label + " for ISO-TP";
  check(baudrate ? channel.IsoTpOpen(netNumber, *baudrate, tx.id, rx.id, tx.extended)
                 : channel.IsoTpOpen(netNumber, tx.id, rx.id, tx.extended),
        doing);
}

void checkIsoTp(eIsoTpResults result, const std::string& doing) {
  if (result == N_OK) return;
  const std::string_view name = IsoTpResultName(result);
  throw ToolError(doing + ": " + (name.empty() ? "status" : std::string(name)) + " (" +
                  std::to_string(static_cast<int32_t>(result)) + ")");
}

}  // namespace velcan
