#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/frame.h"

// socketcand's text protocol over TCP: messages "< WORD ARGS... >", parsed and formatted here
// without any I/O, so that the server, the bridge, the unit tests and the fuzzer share one
// reading of it.
namespace velcan::socketcand {

constexpr uint16_t kDefaultPort = 29536;
constexpr uint16_t kBeaconPort = 42000;
// The longest message taken, '<' to '>': the longest a peer sends ("< send 1FFFFFFF 8 ..." with
// padded bytes) is under 64; anything far longer is a broken or hostile peer.
constexpr std::size_t kMaxMessage = 256;
// Longer than socketcand's own limit of a bus name (the kernel's interface names), so that a
// net's enumerator name is taken too.
constexpr std::size_t kMaxBusName = 64;

// A message that cannot be taken, with what is wrong, as the server answers it in
// "< error ... >".
class ProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Cuts a byte stream into messages. Whitespace between messages is skipped; anything else there,
// a message cut by a '<', and a message longer than kMaxMessage are reported as bad, once each,
// and reading goes on with the next message. Never holds more than kMaxMessage bytes.
class MessageReader {
 public:
  struct Item {
    bool ok = true;    // false: text says what was wrong
    std::string text;  // the message between '<' and '>', trimmed
  };
  // Appends what the bytes complete to out.
  void feed(std::string_view bytes, std::vector<Item>& out);
  // Whether a message or stray text is under way, which an end of the stream cuts.
  bool midMessage() const { return m_state != State::Between; }

 private:
  enum class State { Between, Stray, Inside, Overlong };
  State m_state = State::Between;
  std::string m_text;
};

// What a client asks of the server.
struct Request {
  enum class Kind {
    Open,         // open BUS
    RawMode,      // rawmode
    ControlMode,  // controlmode
    BcmMode,      // bcmmode
    Send,         // send ID DLC B0 ... (frame), sendrtr ID DLC (frame with remote set)
    Echo,         // echo
    Statistics,   // statistics MS (controlmode; 0 stops them)
  };
  Kind kind = Kind::Echo;
  std::string bus;
  Frame frame;
  uint32_t intervalMs = 0;
};

// Throws ProtocolError for an unknown command or bad arguments.
Request parseRequest(std::string_view message);

// What a server tells its client.
struct Reply {
  enum class Kind { Hi, Ok, Frame, Echo, Error, Statistics, Other };
  Kind kind = Kind::Other;
  Frame frame;              // Frame
  uint64_t wallMicros = 0;  // Frame: its time stamp
  std::string text;         // Error: the server's words; Other: the whole message
};

// Throws ProtocolError for a frame that cannot be read; messages it does not know are Other.
Reply parseReply(std::string_view message);

// Frames from the server: "< frame 123 1734876000.123456 DEADBEEF >", the data in hex without
// separators; a remote frame "< rtr 123 1734876000.123456 4 >".
std::string formatFrame(const Frame& frame, uint64_t wallMicros);
// Frames to the server: "< send 123 4 DE AD BE EF >", or "< sendrtr 123 4 >".
std::string formatSend(const Frame& frame);
std::string formatError(std::string_view what);
std::string formatStatistics(uint64_t rxBytes, uint64_t rxPackets, uint64_t txBytes,
                             uint64_t txPackets);
inline constexpr std::string_view kHi = "< hi >";
inline constexpr std::string_view kOk = "< ok >";

// The discovery beacon: <CANBeacon name="HOST" type="SocketCAN" description="...">
// <URL>can://ADDR:PORT</URL><Bus name="BUS"/>...</CANBeacon>.
std::string formatBeacon(std::string_view host, std::string_view address, uint16_t port,
                         std::span<const std::string> buses);

}  // namespace velcan::socketcand
