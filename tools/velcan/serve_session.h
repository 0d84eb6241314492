#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "channel.h"
#include "core/arrival_clock.h"
#include "core/frame.h"
#include "net_socket.h"
#include "socketcand/delivery.h"
#include "socketcand/outbound_queue.h"
#include "socketcand/protocol.h"

namespace velcan {

// One net that velcan serve offers, under the names a client may open it by.
struct ServedNet {
  int32_t net = 0;
  std::string logName;   // "virt1_ch1_27"
  std::string longName;  // "VIRTUAL_DEVICE_1_CH1", or the label of a net without one
  // Where the driver's time stamps lie on the wall clock; none for a driver without a clock,
  // whose frames are stamped with the host's time when read.
  std::optional<ClockSync> clock;
};

struct ServeSettings {
  std::vector<ServedNet> nets;
  OpenSettings open;
  std::size_t queueBytes = 0;  // bound of what waits for one client
  // A client that has opened no bus this long after it came is sent away: until then it holds
  // a client's place and does nothing with it.
  std::chrono::milliseconds openWithin{std::chrono::seconds(10)};
};

// What one client did, for its line when it leaves and the server's summary.
struct ClientCounts {
  uint64_t toClient = 0;        // frames that went out to it
  uint64_t remoteToClient = 0;  // of those, remote frames (`< rtr >`)
  uint64_t fromClient = 0;      // frames it sent that the net took
  uint64_t lost = 0;  // frames it did not get: its queue was full, or the driver lost them
  uint64_t badMessages = 0;
  // CAN FD frames of the net that it did not get: socketcand's protocol has no FD frame.
  uint64_t notCarried = 0;
  uint64_t droppedAnswers = 0;  // answers and statistics it did not read in time to have room
};

// Serves one client on its own thread: the protocol's states (open, raw mode, control mode),
// its frames both ways through a channel of its own on the net, which the driver does not give
// the frames it sends, so nothing a client sends comes back to it.
class ServeSession {
 public:
  ServeSession(const ServeSettings& settings, net::Socket socket, std::string peer);
  ~ServeSession();
  ServeSession(const ServeSession&) = delete;
  ServeSession& operator=(const ServeSession&) = delete;

  // Runs until the client leaves or stop() is called; returns what it did.
  ClientCounts run();
  // From another thread: ends run() soon.
  void stop();
  const std::string& peer() const { return m_peer; }

 private:
  enum class Mode { Closed, Bcm, Raw, Control };

  void handle(const socketcand::MessageReader::Item& item);
  void handleRequest(const socketcand::Request& request);
  void open(const std::string& bus);
  void sendFrame(const Frame& frame);
  void readNet();
  bool queue(std::string_view message);
  void reply(std::string_view message);
  bool flush();
  void sendAway();
  void sendStatistics();

  const ServeSettings& m_settings;
  net::Socket m_socket;
  std::string m_peer;
  net::Waker m_waker;
  std::atomic<bool> m_stop{false};
  socketcand::MessageReader m_reader;
  socketcand::OutboundQueue m_frames;
  std::string m_replies;  // answers to the client's messages, bounded
  std::string m_sending;  // taken from the queue and the answers, not yet all sent
  std::atomic<Mode> m_mode{Mode::Closed};
  std::optional<Channel> m_channel;
  std::optional<ArrivalClock> m_arrival;
  std::thread m_netReader;
  uint32_t m_statisticsMs = 0;
  bool m_statisticsWaiting = false;  // the last round is among the replies, not yet sending
  std::chrono::steady_clock::time_point m_nextStatistics;
  std::atomic<uint64_t> m_rxFrames{0};
  std::atomic<uint64_t> m_rxBytes{0};
  uint64_t m_txBytes = 0;
  ClientCounts m_counts;
  socketcand::DeliveryCount m_delivered;  // of this thread alone
  std::atomic<uint64_t> m_notCarried{0};
};

}  // namespace velcan
