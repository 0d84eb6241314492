#include <atomic>
#include <chrono>
#include <cstdio>
#include <list>
#include <memory>
#include <thread>

#include "command.h"
#include "core/errors.h"
#include "core/log_names.h"
#include "core/net_names.h"
#include "core/numbers.h"
#include "core/text.h"
#include "driver_clock.h"
#include "net_socket.h"
#include "serve_session.h"
#include "socketcand/protocol.h"
#include "stop_request.h"

namespace velcan {
namespace {

// The longest frame message, "< frame 1FFFFFFF SECONDS.MICROS 16 HEX DIGITS >", rounded up:
// --queue counts frames, the queue holds bytes.
constexpr std::size_t kFrameMessageBytes = 64;
constexpr std::size_t kDefaultQueueFrames = 1000;
constexpr std::size_t kDefaultMaxClients = 16;
constexpr uint64_t kMaxOpenWithinSeconds = 3600;
// The kernel's send buffer of a client's socket: small, so that what waits for a slow client
// lies in its bounded queue, where it is counted, more than in the kernel.
constexpr int kSocketSendBuffer = 64 * 1024;
// socketcand sends its beacon at most three seconds apart.
constexpr auto kBeaconInterval = std::chrono::seconds(2);
constexpr int kWatchMs = 100;

struct Client {
  std::unique_ptr<ServeSession> session;
  std::thread thread;
  std::atomic<bool> done{false};
  ClientCounts counts;
};

struct Totals {
  uint64_t clients = 0;
  uint64_t refused = 0;
  ClientCounts counts;

  void add(const ClientCounts& c) {
    counts.toClient += c.toClient;
    counts.remoteToClient += c.remoteToClient;
    counts.fromClient += c.fromClient;
    counts.lost += c.lost;
    counts.badMessages += c.badMessages;
    counts.notCarried += c.notCarried;
    counts.droppedAnswers += c.droppedAnswers;
  }
};

// "N frames to it, N from it, ...", or with "them" for the totals.
std::string describe(const ClientCounts& c, const char* whom = "it") {
  std::string text = countOf(c.toClient, "frame", "frames") + " to " + whom + ", ";
  if (c.remoteToClient > 0) {
    // Some clients drop them: python-can 4.1's reads `< frame >` messages only.
    text += std::to_string(c.remoteToClient) + " of them remote (< rtr >), ";
  }
  text += std::to_string(c.fromClient) + " from " + whom + ", " + std::to_string(c.lost) +
          " lost, " + countOf(c.badMessages, "bad message", "bad messages");
  if (c.notCarried > 0) {
    text += ", " + std::to_string(c.notCarried) +
            " CAN FD frames not carried (socketcand's protocol has none)";
  }
  if (c.droppedAnswers > 0) {
    text += ", " + std::to_string(c.droppedAnswers) + " answers dropped unread";
  }
  return text;
}

// Joins the sessions that ended, adding what they did to the totals.
void reap(std::list<Client>& clients, Totals& totals) {
  for (auto it = clients.begin(); it != clients.end();) {
    if (!it->done) {
      ++it;
      continue;
    }
    if (it->thread.joinable()) {
      it->thread.join();
    }
    totals.add(it->counts);
    std::fprintf(stderr, "velcan serve: %s left: %s\n", it->session->peer().c_str(),
                 describe(it->counts).c_str());
    it = clients.erase(it);
  }
}

ServeSettings parseSettings(const ParsedArgs& args) {
  ServeSettings settings;
  settings.open = parseOpenSettings(args);
  // Reads wait in short slices, so that a session that ends does not wait for a frame.
  settings.open.rxTimeoutMs = 100;
  // FD frames are read, to be counted as not carried, rather than left unseen.
  settings.open.fd = FdUse::IfDriverHasIt;
  std::size_t queueFrames = kDefaultQueueFrames;
  if (auto frames = args.value("queue")) {
    queueFrames = static_cast<std::size_t>(parseUnsigned(*frames, 1000000, "queue length"));
    if (queueFrames == 0) {
      throw ArgumentError("the queue must hold at least one frame");
    }
  }
  settings.queueBytes = queueFrames * kFrameMessageBytes;
  if (auto seconds = args.value("open-within")) {
    const uint64_t within = parseUnsigned(*seconds, kMaxOpenWithinSeconds, "seconds to open a bus");
    if (within == 0) {
      throw ArgumentError("a client needs at least a second to open a bus");
    }
    settings.openWithin = std::chrono::seconds(within);
  }
  for (const auto& word : args.positional()) {
    ServedNet net;
    net.net = parseNet(word);
    net.logName = defaultLogName(net.net);
    net.longName = netLabel(net.net);
    for (const ServedNet& other : settings.nets) {
      if (other.net == net.net) {
        throw ArgumentError("the net " + word + " is given twice");
      }
    }
    settings.nets.push_back(std::move(net));
  }
  return settings;
}

int run(const ParsedArgs& args) {
  ServeSettings settings = parseSettings(args);
  const socketcand::Endpoint listen = socketcand::parseEndpoint(
      args.value("listen").value_or("127.0.0.1:" + std::to_string(socketcand::kDefaultPort)));
  std::size_t maxClients = kDefaultMaxClients;
  if (auto count = args.value("max-clients")) {
    maxClients = static_cast<std::size_t>(parseUnsigned(*count, 1024, "number of clients"));
  }
  std::optional<socketcand::Endpoint> beaconTo;
  if (auto to = args.value("beacon-to")) {
    beaconTo = socketcand::parseEndpoint(*to);
  } else if (args.has("beacon")) {
    beaconTo = socketcand::Endpoint{"255.255.255.255", socketcand::kBeaconPort};
  }

  // Every net is opened once before any client comes, so that a net that is not there is an
  // error now, and the driver's clock is read for the time stamps.
  for (ServedNet& net : settings.nets) {
    Channel probe;
    probe.open(net.net, settings.open);
    try {
      net.clock = syncWithDriver(probe);
    } catch (const ToolError&) {
      net.clock.reset();  // no driver clock: frames get the host's time when read
    }
  }

  net::Socket listener = net::listenTcp(listen);
  const socketcand::Endpoint bound = net::localEndpoint(listener);
  std::string buses;
  std::vector<std::string> busNames;
  for (const ServedNet& net : settings.nets) {
    buses += (buses.empty() ? "" : ", ") + net.logName + " (" + net.longName + ")";
    busNames.push_back(net.logName);
  }
  installStopHandlers();
  if (!net::isLoopback(bound)) {
    std::fprintf(stderr,
                 "velcan serve: warning: %s is reachable from other machines, and socketcand "
                 "has no authentication: whoever reaches it may send on the nets\n",
                 socketcand::formatEndpoint(bound).c_str());
  }
  // The ready line, with the port the system chose for port 0.
  std::fprintf(stderr, "velcan serve: listening on %s, buses %s\n",
               socketcand::formatEndpoint(bound).c_str(), buses.c_str());
  std::fflush(stderr);

  net::Socket beacon;
  std::string beaconText;
  if (beaconTo) {
    beacon = net::openBeaconSocket();
    const bool anyAddress = bound.host == "0.0.0.0" || bound.host == "::";
    beaconText = socketcand::formatBeacon(
        net::hostName(), anyAddress ? net::hostName() : bound.host, bound.port, busNames);
  }
  auto nextBeacon = std::chrono::steady_clock::now();

  std::list<Client> clients;
  Totals totals;
  while (!stopRequested()) {
    if (beaconTo && std::chrono::steady_clock::now() >= nextBeacon) {
      std::string error;
      if (!net::sendDatagram(beacon, *beaconTo, beaconText, error)) {
        std::fprintf(stderr, "velcan serve: sending the beacon to %s: %s\n",
                     socketcand::formatEndpoint(*beaconTo).c_str(), error.c_str());
      }
      nextBeacon += kBeaconInterval;
    }
    net::Watch watch{listener.fd(), true, false};
    net::waitFor(&watch, 1, kWatchMs);
    reap(clients, totals);
    if (!watch.readable) {
      continue;
    }
    std::optional<net::Socket> socket = net::acceptClient(listener, kSocketSendBuffer);
    if (!socket) {
      continue;
    }
    const std::string peer = socketcand::formatEndpoint(net::peerEndpoint(*socket));
    if (clients.size() >= maxClients) {
      ++totals.refused;
      net::sendAll(*socket,
                   socketcand::formatError("too many clients (" + std::to_string(maxClients) + ")"),
                   kWatchMs);
      std::fprintf(stderr, "velcan serve: %s refused: %zu clients already\n", peer.c_str(),
                   clients.size());
      continue;
    }
    ++totals.clients;
    std::fprintf(stderr, "velcan serve: %s connected\n", peer.c_str());
    Client& client = clients.emplace_back();
    client.session = std::make_unique<ServeSession>(settings, std::move(*socket), peer);
    client.thread = std::thread([&client] {
      client.counts = client.session->run();
      client.done = true;
    });
  }
  for (Client& client : clients) {
    client.session->stop();
  }
  for (Client& client : clients) {
    client.thread.join();
  }
  reap(clients, totals);
  std::fprintf(stderr, "velcan serve: %s (%llu refused), %s\n",
               countOf(totals.clients, "client", "clients").c_str(),
               static_cast<unsigned long long>(totals.refused),
               describe(totals.counts, "them").c_str());
  return 0;
}

std::vector<OptionSpec> options() {
  return joinOptions(
      {
          {"listen", '\0', "ADDR:PORT",
           "the address to listen on (default 127.0.0.1:29536; port 0: any free one)"},
          {"max-clients", '\0', "N", "clients served at once; more are refused (default 16)"},
          {"open-within", '\0', "SECONDS",
           "a client that has opened no bus this long after it came is sent away (default 10)"},
          {"queue", '\0', "FRAMES",
           "frames that may wait for one client; a slower client loses the rest (default 1000)"},
          {"beacon", '\0', "", "send socketcand's discovery beacon to UDP 255.255.255.255:42000"},
          {"beacon-to", '\0', "ADDR:PORT", "send the beacon there instead"},
      },
      {openOptions()});
}

}  // namespace

const Command& serveCommand() {
  static const Command command{
      "serve",
      "[options] NET...",
      "serve nets to socketcand clients (python-can, velcan bridge)",
      "Offers the nets over TCP in socketcand's protocol: a client opens a net by its log name\n"
      "(virt1_ch1_27) or its enumerator name, and in raw mode gets its frames with the\n"
      "driver's time stamps and sends frames on it. Each client has its own channel, so a\n"
      "frame it sends reaches every other client and program on the net but not itself.\n"
      "A slow client loses frames beyond its queue, counted and told to it as '< error N\n"
      "frames lost >'; a client sending faster than the net takes is held back. A client\n"
      "that opens no bus within --open-within seconds is sent away, so that idle connections\n"
      "cannot hold every place; answers a client leaves unread beyond a bound are dropped and\n"
      "counted. Listens on\n"
      "127.0.0.1 unless told otherwise: socketcand has no authentication (docs/network.md).\n"
      "Prints 'velcan serve: listening on ADDR:PORT, ...' once ready, a line for every\n"
      "client that comes and goes, and the totals at the end (Ctrl-C or SIGTERM).",
      options(),
      1,
      SIZE_MAX,
      run,
  };
  return command;
}

}  // namespace velcan
