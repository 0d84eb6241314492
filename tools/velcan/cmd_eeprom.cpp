/*
 * Reads and writes the EEPROM of the device a net belongs to, as two commands of the same shape.
 * Each parses all its arguments before it opens the channel, so a mistyped one ends the command
 * without touching the device. Then it takes access to one area, makes a single transfer and
 * closes the access itself, so that a failed close is reported as well; the destructor of the
 * access covers only the paths that leave early.
 */
#include <cstdio>
#include <vector>

#include "channel.h"
#include "command.h"
#include "core/errors.h"
#include "core/hex_data.h"
#include "core/net_names.h"
#include "core/numbers.h"

namespace velcan {
namespace {

// 1 << 20 is 1048576 bytes, the largest transfer of either command. It bounds the length of a read
// before a buffer of that size is allocated; the help texts spell it out as 1 MiB and have to
// follow a change here.
constexpr std::size_t kMaxTransfer = 1 << 20;

// Holds the EEPROM access of a channel and gives it back however the command ends.
class EepromAccess {
 public:
  EepromAccess(Channel& channel, uint32_t area) : m_channel(channel) {
    uint32_t key = 0;
    // If check throws, the constructor has not finished and the destructor does not run, so an
    // access that was refused is not closed.
    check(channel->CanGetEepromAccess(area, &key),
          "getting access to EEPROM area " + std::to_string(area) + " of " + channel.label());
  }
  ~EepromAccess() {
    if (!m_closed) {
      m_channel->CanCloseEepromAccess();  // already failing: the first failure is the one told
    }
  }
  EepromAccess(const EepromAccess&) = delete;
  EepromAccess& operator=(const EepromAccess&) = delete;

  void close() {
    // Set before the call, so that when closing fails and check throws, the destructor does not
    // close a second time.
    m_closed = true;
    check(m_channel->CanCloseEepromAccess(), "closing the EEPROM access of " + m_channel.label());
  }

 private:
  // Held by reference, so the channel must outlive this object: declare it first, as both commands
  // do.
  Channel& m_channel;
  bool m_closed = false;
};

struct Place {
  int32_t net;
  uint32_t area;
  uint32_t address;
};

// The area may use all 32 bits, but the address ends at INT32_MAX, 2147483647. Without --area the
// area is 0.
Place parsePlace(const ParsedArgs& args) {
  return {
      parseNet(args.positional()[0]),
      static_cast<uint32_t>(parseUnsigned(args.value("area").value_or("0"), UINT32_MAX, "area")),
      static_cast<uint32_t>(parseUnsigned(args.positional()[1], INT32_MAX, "address"))};
}

int runRead(const ParsedArgs& args) {
  const Place place = parsePlace(args);
  const auto length =
      static_cast<uint32_t>(parseUnsigned(args.positional()[2], kMaxTransfer, "length"));
  // parseUnsigned is given only an upper limit, so zero is turned away here.
  if (length == 0) {
    throw ArgumentError("the length must be at least 1 byte");
  }
  Channel channel;
  channel.open(place.net, parseOpenSettings(args));
  EepromAccess access(channel, place.area);
  std::vector<uint8_t> bytes(length);
  check(channel->CanReadEeprom(place.address, length, bytes.data()),
        "reading " + std::to_string(length) + " EEPROM bytes at 0x" +
            formatHexNumber(place.address) + " of " + channel.label());
  // Closed before anything is printed: a read whose access could not be closed leaves standard
  // output empty.
  access.close();
  std::fputs(formatHexDump(place.address, bytes).c_str(), stdout);
  return 0;
}

int runWrite(const ParsedArgs& args) {
  const Place place = parsePlace(args);
  const std::vector<uint8_t> bytes =
      parseHexData(args.positional()[2], kMaxTransfer, "EEPROM data");
  if (bytes.empty()) {
    throw ArgumentError("no EEPROM bytes to write");
  }
  Channel channel;
  channel.open(place.net, parseOpenSettings(args));
  EepromAccess access(channel, place.area);
  check(channel->CanWriteEeprom(place.address, static_cast<uint32_t>(bytes.size()), bytes.data()),
        "writing " + std::to_string(bytes.size()) + " EEPROM bytes at 0x" +
            formatHexNumber(place.address) + " of " + channel.label());
  access.close();
  return 0;
}

std::vector<OptionSpec> options() {
  return joinOptions({{"area", 'a', "N", "EEPROM area (default 0)"}}, {openOptions()});
}

}  // namespace

const Command& eepromReadCommand() {
  // The run functions index the positional arguments up to [2] without looking at their number;
  // they rely on the count of exactly 3 demanded here.
  static const Command command{
      "eeprom read",
      "[options] NET ADDRESS LEN",
      "read a device's EEPROM",
      "Reads LEN bytes (1 byte to 1 MiB) from ADDRESS (decimal, or hex with 0x) of the EEPROM\n"
      "of the net's device and prints them as a hex dump.",
      options(),
      3,
      3,
      runRead,
  };
  return command;
}

const Command& eepromWriteCommand() {
  static const Command command{
      "eeprom write",
      "[options] NET ADDRESS HEX|@FILE|@-",
      "write a device's EEPROM",
      "Writes the bytes (hex pairs, optionally separated by '.') to the EEPROM of the net's\n"
      "device, from ADDRESS (decimal, or hex with 0x) on. 1 byte to 1 MiB; @FILE reads them\n"
      "from FILE and @- from standard input, where spaces and line ends may separate the pairs\n"
      "too.",
      options(),
      3,
      3,
      runWrite,
  };
  return command;
}

}  // namespace velcan
