#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "channel.h"
#include "command.h"
#include "core/arrival_clock.h"
#include "core/errors.h"
#include "core/isotp_options.h"
#include "core/isotp_text.h"
#include "core/net_names.h"
#include "driver_clock.h"
#include "stop_request.h"

namespace velcan {
namespace {

using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

constexpr std::size_t kReadBatch = 64;
constexpr uint32_t kWaitSliceMs = 200;

// -x ADDR / -X ADDR: the address byte of frames of -s, and of -d; "any" takes every one.
struct AddressFilter {
  bool on = false;
  std::optional<uint8_t> address;  // none: any
};

AddressFilter parseAddressFilter(const std::optional<std::string>& text, std::string_view what) {
  AddressFilter filter;
  if (!text) return filter;
  filter.on = true;
  if (*text != "any") filter.address = parseHexByte(*text, what);
  return filter;
}

bool passes(const AddressFilter& filter, const CCMSGFD& message) {
  if (!filter.address) return true;
  return message.get_Len() >= 1 && message.get_Data(0) == *filter.address;
}

// Frames of either kind as CCMSGFD: the FD read in FD mode, the classic one otherwise.
int32_t readFrames(CCanChannel& channel, bool fd, std::vector<CCMSG>& classic,
                   std::vector<CCMSGFD>& frames, uint32_t& count) {
  if (fd) return channel.CanReadFd(std::span(frames), &count);
  const int32_t status = channel.CanRead(std::span(classic), count);
  for (uint32_t i = 0; status == CAN_SUCCESS && i < count; ++i) {
    CCMSGFD& f = frames[i];
    f = CCMSGFD{};
    f.set_Id(classic[i].get_Id());
    f.set_Extended(classic[i].get_Extended());
    f.set_Remote(classic[i].get_Remote());
    f.set_Len(classic[i].get_Len());
    f.set_Tstamp(classic[i].get_Tstamp());
    for (uint16_t b = 0; b < 8; ++b) f.set_Data(b, classic[i].get_Data(b));
  }
  return status;
}

int runDump(const ParsedArgs& args) {
  const int32_t net = parseNet(args.positional()[0]);
  const auto source = args.value("source");
  const auto dest = args.value("dest");
  if (!source || !dest) throw ArgumentError("-s ID and -d ID are both needed");
  const IsoTpId tx = parseIsoTpId(*source, "source identifier");
  const IsoTpId rx = parseIsoTpId(*dest, "destination identifier");
  const AddressFilter txAddress = parseAddressFilter(args.value("ext-address"), "address");
  AddressFilter rxAddress = parseAddressFilter(args.value("rx-ext-address"), "receive address");
  // -x alone sets the addressing of both directions, any address on -d's frames.
  if (txAddress.on && !rxAddress.on) rxAddress.on = true;
  const char stampForm = args.value("timestamp").value_or("-")[0];
  if (args.value("timestamp") &&
      (args.value("timestamp")->size() != 1 ||
       std::string_view("adzA").find(stampForm) == std::string_view::npos)) {
    throw ArgumentError("the time stamp is a, d, z or A");
  }
  IsoTpDumpStyle style;
  style.addressByte = txAddress.on;
  style.ascii = args.has("ascii");

  Channel channel;
  channel.open(net, parseOpenSettings(args));
  channel->CanSetDriverTimestamps(true);
  std::optional<ArrivalClock> arrival;
  if (args.value("timestamp")) arrival.emplace(syncWithDriver(channel));
  installStopHandlers();
  std::fprintf(stderr, "velcan isotp dump: listening on %s\n", channel.label().c_str());
  std::fflush(stderr);
  check(channel->CanSetTimeout(TIMEOUT_TYPE_RX, kWaitSliceMs), "setting the receive time-out");
  // FD mode shows CAN FD frames too, where the driver has it; a driver without FD shows the
  // classic ones.
  const bool fd = channel->CanSetFdMode(true, 0) == CAN_SUCCESS;

  // Lines name the net as log files do, where isotpdump names the interface.
  std::string name(Vel::VelAPI_Interface::NetLogName(static_cast<eNetNumbers>(net)));
  if (name.empty()) name = channel.label();
  std::vector<CCMSG> classic(kReadBatch);
  std::vector<CCMSGFD> buffer(kReadBatch);
  uint64_t first = 0;
  uint64_t previous = 0;
  while (!stopRequested()) {
    auto count = static_cast<uint32_t>(buffer.size());
    const int32_t status = readFrames(*channel, fd, classic, buffer, count);
    if (status == CAN_RX_TIMEOUT) continue;
    check(status, "reading on " + channel.label());
    const uint64_t steadyNow = steadyClockMicros();
    for (uint32_t i = 0; i < count; ++i) {
      const CCMSGFD& m = buffer[i];
      const bool extended = m.get_Extended() != 0;
      const bool fromSource = m.get_Id() == tx.id && extended == tx.extended;
      const bool fromDest = m.get_Id() == rx.id && extended == rx.extended;
      if (m.get_Remote() != 0 || (!fromSource && !fromDest)) continue;
      if (style.addressByte && !passes(fromSource ? txAddress : rxAddress, m)) continue;
      std::string line;
      if (arrival) {
        const uint64_t at = arrival->wallMicros(arrival->busMicros(m.get_Tstamp(), steadyNow));
        if (first == 0) first = at;
        line = formatIsoTpStamp(stampForm, at, previous, first);
        previous = at;
      }
      std::vector<uint8_t> data;
      for (uint16_t b = 0; b < m.get_Len() && b < 64; ++b) data.push_back(m.get_Data(b));
      line += formatIsoTpFrame(name, m.get_Id(), extended, data, m.get_Fd() != 0, style);
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), stdout);
    }
    std::fflush(stdout);
  }
  return 0;
}

std::vector<OptionSpec> dumpOptions() {
  auto options = std::vector<OptionSpec>{
      {"source", 's', "ID", "frames of this identifier (hex; 8 digits or more: extended)"},
      {"dest", 'd', "ID", "and of this one"},
      {"ext-address", 'x', "ADDR", "extended addressing: -s's frames with address ADDR (or any)"},
      {"rx-ext-address", 'X', "ADDR",
       "extended addressing: -d's frames with address ADDR (or any)"},
      {"ascii", 'a', "", "the data bytes as characters too"},
      {"timestamp", 't', "TYPE", "time stamps: (a)bsolute, (d)elta, (z)ero, (A)bsolute with date"},
  };
  for (const auto& option : openOptions()) options.push_back(option);
  return options;
}

}  // namespace

const Command& isotpDumpCommand() {
  static const Command command{
      "isotp dump",
      "[options] NET",
      "show the ISO-TP frames of a net",
      "Shows the frames of the identifiers -s and -d as ISO-TP frames, one a line, as isotpdump\n"
      "does: the frame type (SF, FF, CF, FC), the length or sequence number and the data, or\n"
      "the flow control's status, block size and STmin. Runs until interrupted.",
      dumpOptions(),
      1,
      1,
      runDump,
  };
  return command;
}

}  // namespace velcan
