#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <span>
#include <thread>

#include "channel.h"
#include "command.h"
#include "core/errors.h"
#include "core/net_names.h"
#include "core/numbers.h"
#include "core/text.h"
#include "net_socket.h"
#include "socketcand/endpoint.h"
#include "socketcand/outbound_queue.h"
#include "socketcand/protocol.h"
#include "stop_request.h"

namespace velcan {
namespace {

using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;
using socketcand::MessageReader;
using socketcand::Reply;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadBatch = 64;
constexpr std::size_t kFrameMessageBytes = 48;  // "< send 1FFFFFFF 8 " and eight " 00", and " >"
constexpr std::size_t kDefaultQueueFrames = 1000;
constexpr int kConnectTimeoutMs = 3000;
constexpr int kHandshakeTimeoutMs = 5000;
constexpr auto kFirstRetry = std::chrono::milliseconds(100);
constexpr uint32_t kDefaultMaxRetryMs = 5000;
// The longest single wait in the loops that watch for a stop request, so that one is noticed
// within about a tenth of a second.
constexpr int kWatchMs = 100;

// A failure of the link, after which the bridge connects again.
struct LinkDown {
  std::string reason;
};

class Bridge {
 public:
  Bridge(Channel& channel, socketcand::BusAddress remote, std::size_t queueBytes)
      : m_channel(channel), m_remote(std::move(remote)), m_toRemote(queueBytes, false) {}

  // The reader has to be joined on both ways out: destroying a std::thread that is still joinable
  // ends the program. Joining also settles the counts before summary reads them.
  void run(std::chrono::milliseconds maxRetry) {
    m_localReader = std::thread([this] { readLocal(); });
    try {
      link(maxRetry);
    } catch (...) {
      stopLocalReader();
      throw;
    }
    stopLocalReader();
  }

  // Runs until a stop is asked for or the server refuses the bus. The pause doubles after each
  // failed attempt and is capped by maxRetry: with the default limit it goes 100, 200, 400, 800,
  // 1600, 3200 and then 5000 ms. A link that comes up sets it back to 100 ms.
  void link(std::chrono::milliseconds maxRetry) {
    auto retry = std::chrono::milliseconds(kFirstRetry);
    bool reported = false;  // the current outage has been told
    while (!stopRequested()) {
      try {
        m_socket = net::connectTcp(m_remote.server, kConnectTimeoutMs);
        handshake();
      } catch (const LinkDown& down) {
        tellOutage(down.reason, reported);
        waitBeforeRetry(retry);
        retry = std::min(retry * 2, maxRetry);
        continue;
      } catch (const ToolError& error) {
        // Set by handshake only when the open request is refused. Other ToolErrors are treated
        // like an outage and tried again.
        if (m_fatal) {
          throw;
        }
        tellOutage(error.what(), reported);
        waitBeforeRetry(retry);
        retry = std::min(retry * 2, maxRetry);
        continue;
      }
      // Raised before the count is collected, so that the reader starts queueing at once. The
      // exchange reads and clears in one step; a frame the reader counts just afterwards shows up
      // in the next collection instead of vanishing.
      m_up = true;
      const uint64_t lostDown = m_lostWhileDown.exchange(0);
      // Frames read before the first link enter this total as well, though the message below gives
      // a figure only from the second link on.
      m_totalLostDown += lostDown;
      std::fprintf(stderr, "velcan bridge: linked %s and %s, bus %s%s\n", m_channel.label().c_str(),
                   socketcand::formatEndpoint(m_remote.server).c_str(), m_remote.bus.c_str(),
                   m_linkedBefore ? (", " + std::to_string(lostDown) +
                                     " frames from the net lost while the link was down")
                                        .c_str()
                                  : "");
      std::fflush(stderr);
      m_linkedBefore = true;
      reported = false;
      retry = kFirstRetry;
      std::string reason = pump();
      // Lowered before the queue is emptied, so that frames read from now on are counted as lost
      // instead of queued.
      m_up = false;
      dropUnsent();
      m_socket.close();
      if (!stopRequested()) {
        std::fprintf(stderr, "velcan bridge: link down (%s); connecting again\n", reason.c_str());
        std::fflush(stderr);
      }
    }
  }

  void stopLocalReader() {
    // The flag goes first, so that the reader finds it set when its read returns. The last count
    // is collected after the join, when nothing can add to it.
    m_stop = true;
    m_channel->CanBreakcanRead();
    m_localReader.join();
    m_totalLostDown += m_lostWhileDown.exchange(0);
  }

  // The summary: what crossed and what was lost, by cause.
  std::string summary() const {
    const uint64_t slow = m_toRemote.lost();
    return countOf(m_toRemoteCount.load(), "frame", "frames") + " to the remote bus, " +
           std::to_string(m_fromRemote) + " from it, " +
           std::to_string(m_totalLostDown + slow + m_lostByDriver.load()) + " lost (" +
           std::to_string(m_totalLostDown) + " while the link was down, " + std::to_string(slow) +
           " the link was too slow for, " + std::to_string(m_lostByDriver.load()) +
           " by the driver)" +
           (m_notCarried.load() > 0
                ? ", " + std::to_string(m_notCarried.load()) + " CAN FD frames not carried"
                : std::string());
  }

 private:
  void tellOutage(const std::string& reason, bool& reported) {
    if (!reported) {
      std::fprintf(stderr, "velcan bridge: cannot link to %s (%s); trying again\n",
                   socketcand::formatEndpoint(m_remote.server).c_str(), reason.c_str());
      std::fflush(stderr);
      reported = true;
    }
    // Done for each failed attempt, including those whose message is held back because the outage
    // has been told.
    m_socket.close();
  }

  void waitBeforeRetry(std::chrono::milliseconds retry) {
    const auto until = Clock::now() + retry;
    while (!stopRequested() && Clock::now() < until) {
      std::this_thread::sleep_for(
          std::min(std::chrono::milliseconds(kWatchMs),
                   std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now())));
    }
  }

  // Reads messages until one arrives, within the handshake's time.
  Reply expectReply(Clock::time_point deadline, std::string_view waitingFor) {
    for (;;) {
      // One read may bring several messages, so those already waiting are used before the socket
      // is read again. One is taken per call; the rest stay for the next call or for pump.
      while (!m_pending.empty()) {
        const MessageReader::Item item = std::move(m_pending.front());
        m_pending.erase(m_pending.begin());
        if (!item.ok) {
          throw LinkDown{"the server sent " + item.text};
        }
        try {
          return socketcand::parseReply(item.text);
        } catch (const socketcand::ProtocolError& error) {
          throw LinkDown{std::string("the server sent ") + error.what()};
        }
      }
      // Time left is cut to whole milliseconds, so less than one counts as none. The deadline
      // belongs to the caller and is not renewed by messages that arrive.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 || stopRequested()) {
        throw LinkDown{"no " + std::string(waitingFor) + " from the server"};
      }
      net::Watch watch{m_socket.fd(), true, false};
      net::waitFor(&watch, 1, static_cast<int>(std::min<int64_t>(left.count(), kWatchMs)));
      if (watch.readable) {
        receive();
      }
    }
  }

  void receive() {
    char buffer[4096];
    const net::Transfer got = net::receiveSome(m_socket, buffer, sizeof buffer);
    if (got.closed) {
      throw LinkDown{got.error.empty() ? "the server closed the connection" : got.error};
    }
    m_reader.feed(std::string_view(buffer, got.bytes), m_pending);
  }

  void sendOrFail(std::string_view message) {
    if (!net::sendAll(m_socket, message, kHandshakeTimeoutMs)) {
      throw LinkDown{"the server takes nothing"};
    }
  }

  // The exception type decides what happens next: a refusal becomes a ToolError, which can end the
  // bridge, while an unexpected answer becomes a LinkDown, which leads to another attempt.
  void expectOk(Clock::time_point deadline, std::string_view after) {
    const Reply reply = expectReply(deadline, "answer to " + std::string(after));
    if (reply.kind == Reply::Kind::Error) {
      // A refusal is no outage: the same request would be refused again.
      throw ToolError("the server refused '" + std::string(after) + "': " + reply.text);
    }
    if (reply.kind != Reply::Kind::Ok) {
      throw LinkDown{"the server answered '" + std::string(after) + "' with something else"};
    }
  }

  void handshake() {
    // A fresh reader and an empty list keep leftovers of the previous link out of this one.
    m_reader = MessageReader();
    m_pending.clear();
    // One deadline covers the greeting and both answers, so a slow greeting leaves less time for
    // the rest.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kHandshakeTimeoutMs);
    if (expectReply(deadline, "greeting").kind != Reply::Kind::Hi) {
      throw LinkDown{"the server did not greet with < hi >"};
    }
    const std::string open = "< open " + m_remote.bus + " >";
    sendOrFail(open);
    try {
      expectOk(deadline, open);
    } catch (const ToolError&) {
      m_fatal = true;
      throw;
    }
    sendOrFail("< rawmode >");
    expectOk(deadline, "< rawmode >");
  }

  // Carries frames both ways until the link fails or a stop is asked for; returns why it ended.
  std::string pump() {
    try {
      // Messages that came in together with the last handshake answer are handled now; otherwise
      // they would wait until the server sent more.
      for (const auto& item : std::exchange(m_pending, {})) {
        handle(item);
      }
      while (!stopRequested()) {
        // New text is taken only once the old has gone out completely, so a message cut by a
        // partial send is continued before another begins.
        if (m_sending.empty()) {
          m_sending = m_toRemote.take();
        }
        if (!m_sending.empty()) {
          const net::Transfer sent = net::sendSome(m_socket, m_sending);
          if (sent.closed) {
            return sent.error.empty() ? "the server closed the connection" : sent.error;
          }
          // If the bytes sent hold two closing '>' and the start of a third message, two are added
          // now and the third with the send that carries its '>'. Should the link fail before
          // that, its '>' is still in m_sending and dropUnsent counts it as lost.
          m_toRemoteCount += countMessages(std::string_view(m_sending).substr(0, sent.bytes));
          m_sending.erase(0, sent.bytes);
        }
        // Writability is watched only while text is left over. An idle socket is nearly always
        // writable, so watching it without need would make the loop spin.
        net::Watch watches[2] = {{m_socket.fd(), true, !m_sending.empty()},
                                 {m_waker.fd(), true, false}};
        net::waitFor(watches, 2, kWatchMs);
        if (watches[1].readable) {
          // Drained before the queue is taken again at the top of the loop, so a wake that comes
          // later stays pending and its frame is not left waiting.
          m_waker.drain();
        }
        if (watches[0].readable) {
          receive();
          for (const auto& item : std::exchange(m_pending, {})) {
            handle(item);
          }
        }
      }
    } catch (const LinkDown& down) {
      return down.reason;
    }
    return "stopping";
  }

  // The messages whose closing '>' lies in the text: frames partly sent count once whole.
  static uint64_t countMessages(std::string_view text) {
    return static_cast<uint64_t>(std::count(text.begin(), text.end(), '>'));
  }

  // What was taken for the link but not sent when it failed is lost with it.
  void dropUnsent() {
    m_sending += m_toRemote.take();
    m_lostWhileDown += countMessages(m_sending);
    m_sending.clear();
  }

  // Unlike during the handshake, a message that cannot be parsed is reported and skipped, and the
  // link stays up. Replies that are neither errors nor frames are ignored.
  void handle(const MessageReader::Item& item) {
    if (!item.ok) {
      std::fprintf(stderr, "velcan bridge: from the server: %s\n", item.text.c_str());
      return;
    }
    Reply reply;
    try {
      reply = socketcand::parseReply(item.text);
    } catch (const socketcand::ProtocolError& error) {
      std::fprintf(stderr, "velcan bridge: from the server: %s\n", error.what());
      return;
    }
    if (reply.kind == Reply::Kind::Error) {
      std::fprintf(stderr, "velcan bridge: the server says: %s\n", reply.text.c_str());
    } else if (reply.kind == Reply::Kind::Frame) {
      sendLocal(reply.frame);
    }
  }

  void sendLocal(const Frame& frame) {
    const CCMSG message = toMessage(frame);
    for (;;) {
      const TransmitResult result =
          transmit(*m_channel, TransmitPath::Send, std::span<const CCMSG>(&message, 1));
      // Success alone is not enough: a driver may report it and take nothing, in which case the
      // same frame is offered again.
      if (result.status == CAN_SUCCESS && result.taken == 1) {
        ++m_fromRemote;
        return;
      }
      // The net takes no more for now: the link waits, which holds the server back.
      if ((result.status == CAN_TX_TIMEOUT || result.status == CAN_SUCCESS) && !stopRequested()) {
        continue;
      }
      std::fprintf(stderr, "velcan bridge: %s\n",
                   OperationFailure("sending on " + m_channel.label(), result.status).what());
      return;
    }
  }

  // socketcand's protocol has no FD frame: each one is counted, and the first one told.
  void noteNotCarried() {
    if (m_notCarried++ == 0) {
      std::fprintf(stderr,
                   "velcan bridge: CAN FD frames on %s are not carried (socketcand's protocol has "
                   "classic frames only); the summary counts them\n",
                   m_channel.label().c_str());
    }
  }

  void readLocal() {
    std::vector<ReadFrame> batch;
    while (!m_stop) {
      const int32_t status = m_channel.read(batch, kReadBatch);
      if (m_stop) {
        break;
      }
      if (status == CAN_RX_TIMEOUT) {
        continue;
      }
      if (status != CAN_SUCCESS) {
        std::fprintf(stderr, "velcan bridge: %s\n",
                     OperationFailure("reading on " + m_channel.label(), status).what());
        std::this_thread::sleep_for(std::chrono::milliseconds(kWatchMs));
        continue;
      }
      bool wake = false;
      for (const ReadFrame& message : batch) {
        const Frame& frame = message.frame;
        m_lostByDriver += frame.lost;
        if (frame.fd) {
          noteNotCarried();
          continue;
        }
        if (!m_up) {
          ++m_lostWhileDown;
          continue;
        }
        bool wasEmpty = false;
        m_toRemote.push(socketcand::formatSend(frame), wasEmpty);
        wake = wake || wasEmpty;
      }
      if (wake) {
        m_waker.wake();
      }
    }
  }

 private:
  Channel& m_channel;
  socketcand::BusAddress m_remote;
  socketcand::OutboundQueue m_toRemote;
  net::Socket m_socket;
  net::Waker m_waker;
  MessageReader m_reader;
  std::vector<MessageReader::Item> m_pending;
  std::string m_sending;
  std::thread m_localReader;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_up{false};
  std::atomic<uint64_t> m_lostWhileDown{0};
  std::atomic<uint64_t> m_lostByDriver{0};
  std::atomic<uint64_t> m_notCarried{0};
  std::atomic<uint64_t> m_toRemoteCount{0};
  uint64_t m_totalLostDown = 0;
  uint64_t m_fromRemote = 0;
  bool m_linkedBefore = false;
  bool m_fatal = false;
};

int run(const ParsedArgs& args) {
  const int32_t net = parseNet(args.positional()[0]);
  socketcand::BusAddress remote = socketcand::parseBusAddress(args.positional()[1]);
  OpenSettings settings = parseOpenSettings(args);
  settings.rxTimeoutMs = 100;
  // FD frames are read, to be counted as not carried, rather than left unseen.
  settings.fd = FdUse::IfDriverHasIt;
  std::size_t queueFrames = kDefaultQueueFrames;
  if (auto frames = args.value("queue")) {
    queueFrames = static_cast<std::size_t>(parseUnsigned(*frames, 1000000, "queue length"));
    if (queueFrames == 0) {
      throw ArgumentError("the queue must hold at least one frame");
    }
  }
  uint32_t maxRetryMs = kDefaultMaxRetryMs;
  if (auto ms = args.value("max-retry")) {
    maxRetryMs = static_cast<uint32_t>(parseUnsigned(*ms, 3600000, "retry interval"));
    maxRetryMs = std::max<uint32_t>(maxRetryMs, 100);
  }

  Channel channel;
  channel.open(net, settings);
  installStopHandlers();
  Bridge bridge(channel, std::move(remote), queueFrames * kFrameMessageBytes);
  std::exception_ptr failure;
  try {
    bridge.run(std::chrono::milliseconds(maxRetryMs));
  } catch (const ToolError&) {
    failure = std::current_exception();
  }
  std::fprintf(stderr, "velcan bridge: %s\n", bridge.summary().c_str());
  if (failure) {
    std::rethrow_exception(failure);
  }
  return 0;
}

std::vector<OptionSpec> options() {
  return joinOptions(
      {
          {"queue", '\0', "FRAMES",
           "frames that may wait for the link; more are lost and counted (default 1000)"},
          {"max-retry", '\0', "MS",
           "the longest wait between attempts to link again (default 5000)"},
      },
      {openOptions()});
}

}  // namespace

const Command& bridgeCommand() {
  static const Command command{
      "bridge",
      "[options] NET socketcand://HOST[:PORT]/BUS",
      "join a net to a remote socketcand bus, both ways",
      "Carries every frame of NET to the bus of a socketcand server (socketcand on a rig, or\n"
      "velcan serve) and every frame of that bus to NET. Neither side gets its own frames\n"
      "back. When the link drops, the bridge connects again, waiting 0.1 s, then twice as\n"
      "long each time up to --max-retry; frames of NET while the link is down are lost and\n"
      "counted. Prints 'velcan bridge: linked ...' each time the link is up, with the frames\n"
      "lost while it was down, and at the end (Ctrl-C or SIGTERM) what crossed and was lost.",
      options(),
      2,
      2,
      run,
  };
  return command;
}

}  // namespace velcan
