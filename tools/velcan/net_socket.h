#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "socketcand/endpoint.h"

// The few socket operations serve and bridge need, behind one seam, in a POSIX and a Winsock
// form (net_socket.cpp): on Windows the sockets library is started on first use, waiting is
// select's, and Waker is a loopback socket pair in place of a pipe.
namespace velcan::net {

using socketcand::Endpoint;

// The system's name for a socket: a file descriptor on POSIX, a SOCKET on Windows.
#ifdef _WIN32
using Descriptor = std::uintptr_t;
inline constexpr Descriptor kNoDescriptor = ~Descriptor{0};
#else
using Descriptor = int;
inline constexpr Descriptor kNoDescriptor = -1;
#endif

// One socket, closed when it goes.
class Socket {
 public:
  Socket() = default;
  explicit Socket(Descriptor fd) : m_fd(fd) {}
  ~Socket() { close(); }
  Socket(Socket&& other) noexcept : m_fd(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  Descriptor fd() const { return m_fd; }
  bool valid() const { return m_fd != kNoDescriptor; }
  void close();
  Descriptor release();

 private:
  Descriptor m_fd = kNoDescriptor;
};

// A TCP listener on the endpoint (port 0: one the system picks); throws ToolError.
Socket listenTcp(const Endpoint& endpoint);
// The address a socket is bound to, as "ADDR:PORT".
Endpoint localEndpoint(const Socket& socket);
// The address of the peer of a connected socket.
Endpoint peerEndpoint(const Socket& socket);
// Whether the address is one only this machine reaches (127.0.0.0/8, ::1).
bool isLoopback(const Endpoint& endpoint);
// A client taken from a listener, non-blocking, with a bounded send buffer; nothing when the
// client went before it was taken.
std::optional<Socket> acceptClient(const Socket& listener, int sendBufferBytes);
// Connects within timeoutMs; throws ToolError with the reason.
Socket connectTcp(const Endpoint& endpoint, int timeoutMs);
// A UDP socket that may send to broadcast addresses.
Socket openBeaconSocket();
// Sends one datagram; false with the reason in error.
bool sendDatagram(const Socket& socket, const Endpoint& to, std::string_view data,
                  std::string& error);

// The outcome of one read or write on a non-blocking socket.
struct Transfer {
  std::size_t bytes = 0;
  bool wouldBlock = false;
  bool closed = false;  // the peer closed, or the connection broke (then error says how)
  std::string error;
};
Transfer receiveSome(const Socket& socket, char* buffer, std::size_t size);
Transfer sendSome(const Socket& socket, std::string_view data);
// Sends everything, waiting for the socket to take it for at most timeoutMs in all.
bool sendAll(const Socket& socket, std::string_view data, int timeoutMs);

// What to wait for on one socket, and what came.
struct Watch {
  Descriptor fd = kNoDescriptor;
  bool read = false;
  bool write = false;
  bool readable = false;  // also set for a hang-up or an error, which the next read reports
  bool writable = false;
};
// Waits for any of the watches, at most timeoutMs (-1: no limit). Signals end the wait early.
void waitFor(Watch* watches, std::size_t count, int timeoutMs);

// Wakes a thread in waitFor from another thread: it watches fd() for reading.
class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;
  Descriptor fd() const { return m_read; }
  void wake();
  void drain();

 private:
  Descriptor m_read = kNoDescriptor;
  Descriptor m_write = kNoDescriptor;
};

// This machine's name, for the beacon.
std::string hostName();

}  // namespace velcan::net
