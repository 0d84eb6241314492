// velcan serve between a library program and a socketcand client: the round trip of one frame
// from CanSend through the server to a client of this program's own, which sends it back, to a
// waiting CanRead; beside it, the round trip of as many bytes as the server's frame message
// through a TCP echo on the loopback, the floor of the two hops over TCP that the first one
// makes too. The client and the echo are threads of this program, so both cases wake the same
// kind of partner.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_frames.h"
#include "latency_samples.h"
#include "peer_process.h"
#include "sim_channels.h"
#include "socketcand/protocol.h"

namespace {

using Vel::TestSupport::PeerProcess;
using VelBench::CCanChannel;
using VelBench::CCMSG;
namespace Types = VelBench::Types;
namespace socketcand = velcan::socketcand;
using Clock = std::chrono::steady_clock;

// A net of its own, apart from those of the other benchmark programs; the server offers it
// under its enumerator name, by which the client opens it.
constexpr auto kNet = Types::VIRTUAL_DEVICE_3_CH1;
constexpr const char* kNetName = "VIRTUAL_DEVICE_3_CH1";
// Round trips per repetition: enough for a stable 99th percentile.
constexpr int64_t kRoundTrips = 10000;
// The server is ready within well under a second; this bounds a server that never is.
constexpr int kReadyTimeoutMs = 30'000;

[[noreturn]] void failWith(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// One TCP socket, closed when it goes.
class Socket {
 public:
  explicit Socket(int fd) : m_fd(fd) {
    if (m_fd < 0) failWith("socket");
  }
  ~Socket() { ::close(m_fd); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const { return m_fd; }

  bool writeAll(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t put = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
  }
  // Some bytes into buffer; 0 at the end of the stream or on an error.
  std::size_t readSome(char* buffer, std::size_t size) const {
    for (;;) {
      const ssize_t got = ::recv(m_fd, buffer, size, 0);
      if (got < 0 && errno == EINTR) continue;
      return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
  }
  // Ends a blocking read on another thread.
  void shutDown() const { ::shutdown(m_fd, SHUT_RDWR); }

 private:
  int m_fd;
};

sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Both sides without Nagle's delay, as the server's own sockets are: a small message goes at
// once instead of waiting for the acknowledgement of the one before.
void noDelay(const Socket& socket) {
  const int one = 1;
  setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

std::unique_ptr<Socket> connectTo(uint16_t port) {
  auto socket = std::make_unique<Socket>(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in address = loopback(port);
  if (::connect(socket->fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    failWith("connect to 127.0.0.1:" + std::to_string(port));
  }
  noDelay(*socket);
  return socket;
}

// The baseline: a thread that sends back every byte it gets on one accepted connection.
class TcpEcho {
 public:
  TcpEcho() : m_listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(m_listener.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener.fd(), 1) != 0 ||
        ::getsockname(m_listener.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      failWith("echo listener");
    }
    client = connectTo(ntohs(address.sin_port));
    m_served = std::make_unique<Socket>(::accept4(m_listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    noDelay(*m_served);
    m_thread = std::thread([this] { echo(); });
  }
  ~TcpEcho() {
    client->shutDown();
    m_thread.join();
  }
  TcpEcho(const TcpEcho&) = delete;
  TcpEcho& operator=(const TcpEcho&) = delete;

  std::unique_ptr<Socket> client;

 private:
  void echo() const {
    char buffer[4096];
    while (const std::size_t got = m_served->readSome(buffer, sizeof buffer)) {
      if (!m_served->writeAll(std::string_view(buffer, got))) return;
    }
  }

  Socket m_listener;
  std::unique_ptr<Socket> m_served;
  std::thread m_thread;
};

// velcan serve on a port the system picks, its standard error read through a shell that puts
// it on the standard output of the process.
class Server {
 public:
  explicit Server(const std::string& velcan)
      : m_process("/bin/sh",
                  {"-c", "exec \"$0\" serve --listen 127.0.0.1:0 \"$1\" 2>&1", velcan, kNetName}) {
    const std::string_view ready = "velcan serve: listening on 127.0.0.1:";
    const std::string line = m_process.readLine(kReadyTimeoutMs);
    if (line.rfind(ready, 0) != 0) {
      throw std::runtime_error("velcan serve did not get ready: '" + line + "'");
    }
    port = static_cast<uint16_t>(std::stoul(line.substr(ready.size())));
  }
  ~Server() {
    // Its totals are not read, so it need not end in order; the simulator drops the handles of
    // a process that is gone.
    m_process.killNow();
    m_process.wait();
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  uint16_t port = 0;

 private:
  PeerProcess m_process;
};

// A socketcand client in raw mode that sends every frame it gets back to the server.
class EchoClient {
 public:
  explicit EchoClient(uint16_t port) : m_socket(connectTo(port)) {
    expect(socketcand::Reply::Kind::Hi);
    send("< open " + std::string(kNetName) + " >");
    expect(socketcand::Reply::Kind::Ok);
    send("< rawmode >");
    expect(socketcand::Reply::Kind::Ok);
    m_thread = std::thread([this] { echo(); });
  }
  ~EchoClient() {
    m_socket->shutDown();
    m_thread.join();
  }
  EchoClient(const EchoClient&) = delete;
  EchoClient& operator=(const EchoClient&) = delete;

  // What ended the echo early: a message it could not take, or the server's error.
  std::string fault() const { return m_fault; }

 private:
  void send(const std::string& message) const {
    if (!m_socket->writeAll(message)) failWith("sending to velcan serve");
  }

  socketcand::Reply next() {
    while (m_items.empty()) {
      char buffer[512];
      const std::size_t got = m_socket->readSome(buffer, sizeof buffer);
      if (got == 0) throw std::runtime_error("velcan serve closed the connection");
      m_reader.feed(std::string_view(buffer, got), m_items);
    }
    const socketcand::MessageReader::Item item = m_items.front();
    m_items.erase(m_items.begin());
    if (!item.ok) throw std::runtime_error("bad message from velcan serve: " + item.text);
    return socketcand::parseReply(item.text);
  }

  void expect(socketcand::Reply::Kind kind) {
    const socketcand::Reply reply = next();
    if (reply.kind != kind) {
      throw std::runtime_error("velcan serve answered '" + reply.text + "' out of turn");
    }
  }

  void echo() {
    try {
      for (;;) {
        const socketcand::Reply reply = next();
        if (reply.kind != socketcand::Reply::Kind::Frame) {
          m_fault = "velcan serve sent '" + reply.text + "'";
          return;
        }
        send(socketcand::formatSend(reply.frame));
      }
    } catch (const std::exception& error) {
      m_fault = error.what();  // the end of the run shuts the socket down too
    }
  }

  std::unique_ptr<Socket> m_socket;
  socketcand::MessageReader m_reader;
  std::vector<socketcand::MessageReader::Item> m_items;
  std::string m_fault;
  std::thread m_thread;
};

CCanChannel* channel = nullptr;
const EchoClient* echoClient = nullptr;

// The server's message for a benchmark frame now, whose size the TCP echo carries.
std::string serverMessage(const CCMSG& message) {
  velcan::Frame frame;
  frame.id = message.get_Id();
  frame.len = message.get_Len();
  for (uint16_t k = 0; k < frame.len; ++k) {
    frame.data[k] = message.get_Data(k);
  }
  const auto wallMicros = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return socketcand::formatFrame(frame, static_cast<uint64_t>(wallMicros.count()));
}

void tcpEchoRoundTrip(benchmark::State& state) {
  const TcpEcho echo;
  const std::string message = serverMessage(VelBench::makeFrames(1)[0]);
  std::string back(message.size(), '\0');
  VelBench::LatencySamples samples(static_cast<std::size_t>(kRoundTrips));
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    bool ok = echo.client->writeAll(message);
    for (std::size_t got = 0; ok && got < back.size();) {
      const std::size_t more = echo.client->readSome(back.data() + got, back.size() - got);
      ok = more > 0;
      got += more;
    }
    samples.add(Clock::now() - start);
    if (!ok || back != message) {
      state.SkipWithError("the TCP echo broke or changed the bytes");
      break;
    }
  }
  state.counters["message_bytes"] = static_cast<double>(message.size());
  samples.report(state);
}

bool sameFrame(const CCMSG& a, const CCMSG& b) {
  if (a.get_Id() != b.get_Id() || a.get_Len() != b.get_Len()) return false;
  for (uint16_t k = 0; k < a.get_Len(); ++k) {
    if (a.get_Data(k) != b.get_Data(k)) return false;
  }
  return true;
}

void serveRoundTrip(benchmark::State& state) {
  channel->CanClearBuffer();
  const std::vector<CCMSG> frames = VelBench::makeFrames(0x600);
  CCMSG reply;
  VelBench::LatencySamples samples(static_cast<std::size_t>(kRoundTrips));
  std::size_t next = 0;
  for (auto _ : state) {
    // A frame of another identifier each time, so that a reply to an earlier one shows.
    const CCMSG& frame = frames[next++ % frames.size()];
    const Clock::time_point start = Clock::now();
    const int32_t sent = channel->CanSend(frame);
    const int32_t read = sent == 0 ? channel->CanRead(reply) : sent;
    samples.add(Clock::now() - start);
    if (read != 0 || !sameFrame(reply, frame)) {
      const std::string fault = echoClient->fault();
      state.SkipWithError(("round trip failed with status " + std::to_string(read) +
                           (fault.empty() ? "" : ", the client: " + fault))
                              .c_str());
      break;
    }
  }
  samples.report(state);
}

// Names: network/tcp_echo_round_trip, network/serve_round_trip.
void registerBenchmarks() {
  benchmark::RegisterBenchmark("network/tcp_echo_round_trip", tcpEchoRoundTrip)
      ->Iterations(kRoundTrips);
  benchmark::RegisterBenchmark("network/serve_round_trip", serveRoundTrip)->Iterations(kRoundTrips);
}

}  // namespace

// velbench_network [benchmark options] [--velcan PATH]: velcan is the one built beside this
// program unless told otherwise.
int main(int argc, char** argv) {
  VelBench::useUnpacedBus();
  benchmark::Initialize(&argc, argv);
  std::string velcan = VELBENCH_VELCAN;
  if (argc == 3 && std::strcmp(argv[1], "--velcan") == 0) {
    velcan = argv[2];
    argc = 1;
  }
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  // The peer's end of a pipe or socket may close first; that is an error to report, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    const std::unique_ptr<CCanChannel> ownChannel = VelBench::openChannel(kNet, "velbench-network");
    const Server server(velcan);
    EchoClient ownClient(server.port);
    channel = ownChannel.get();
    echoClient = &ownClient;
    registerBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "velbench_network: %s\n", error.what());
    return 1;
  }
  return 0;
}
