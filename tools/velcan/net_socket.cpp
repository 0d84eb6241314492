#include "net_socket.h"

#ifdef _WIN32
#include <winsock2.h>
// After winsock2.h, which it needs.
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/errors.h"

namespace velcan::net {
namespace {

// ---- What differs between POSIX sockets and Winsock ------------------------------------------

#ifdef _WIN32

using AddressLength = int;
using DataLength = int;

// Winsock works only once started, and stays so for the rest of the process.
void startSockets() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
      throw ToolError("starting Windows Sockets: error " + std::to_string(WSAGetLastError()));
    }
  });
}

std::string errorText(int code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length == 0 ? std::string() : std::string(text, length);
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return (message.empty() ? "error" : message) + " (error " + std::to_string(code) + ")";
}

std::string lastError() { return errorText(WSAGetLastError()); }

bool lastWouldBlock() {
  const int code = WSAGetLastError();
  return code == WSAEWOULDBLOCK || code == WSAEINTR;
}

bool connectPending() { return WSAGetLastError() == WSAEWOULDBLOCK; }

Descriptor openSocket(int family, int type, int protocol) {
  startSockets();
  // Not inherited: a child that velcan starts must not keep its sockets open.
  return WSASocketW(family, type, protocol, nullptr, 0,
                    WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

void closeDescriptor(Descriptor fd) { closesocket(fd); }

void setNonBlocking(Descriptor fd) {
  u_long on = 1;
  // FIONBIO is an unsigned code that the header's type makes signed.
  constexpr auto kNonBlocking = static_cast<long>(static_cast<unsigned long>(FIONBIO));
  ioctlsocket(fd, kNonBlocking, &on);
}

void setOption(Descriptor fd, int level, int name, int value) {
  setsockopt(fd, level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

// Another socket may not take a listener's port: Windows' SO_REUSEADDR would let it.
void setListenerOptions(Descriptor fd) { setOption(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1); }

Descriptor acceptFrom(Descriptor listener) {
  const Descriptor client = accept(listener, nullptr, nullptr);
  if (client != kNoDescriptor) {
    setNonBlocking(client);
  }
  return client;
}

long receiveBytes(Descriptor fd, char* buffer, std::size_t size) {
  return recv(fd, buffer, static_cast<int>(std::min<std::size_t>(size, INT32_MAX)), 0);
}

// Winsock raises no signal for a peer that has gone.
long sendBytes(Descriptor fd, const char* data, std::size_t size) {
  return send(fd, data, static_cast<int>(std::min<std::size_t>(size, INT32_MAX)), 0);
}

// select, whose sets on Windows are lists of sockets: no limit on a socket's value, and a failed
// connect shows in the exception set (WSAPoll does not report it on older systems), which counts
// as readable and writable, as POLLERR does.
int waitSockets(Watch* watches, std::size_t count, int timeoutMs) {
  fd_set readers;
  fd_set writers;
  fd_set failures;
  FD_ZERO(&readers);
  FD_ZERO(&writers);
  FD_ZERO(&failures);
  for (std::size_t i = 0; i < count && i < FD_SETSIZE; ++i) {
    if (watches[i].read) {
      FD_SET(watches[i].fd, &readers);
    }
    if (watches[i].write) {
      FD_SET(watches[i].fd, &writers);
      FD_SET(watches[i].fd, &failures);
    }
  }
  timeval limit{timeoutMs / 1000, timeoutMs % 1000 * 1000};
  const int ready =
      readers.fd_count + writers.fd_count == 0
          ? (Sleep(timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs)), 0)
          : select(0, &readers, &writers, &failures, timeoutMs < 0 ? nullptr : &limit);
  for (std::size_t i = 0; i < count; ++i) {
    const bool failed = ready > 0 && FD_ISSET(watches[i].fd, &failures) != 0;
    watches[i].readable =
        watches[i].read && ready > 0 && (FD_ISSET(watches[i].fd, &readers) != 0 || failed);
    watches[i].writable =
        watches[i].write && ready > 0 && (FD_ISSET(watches[i].fd, &writers) != 0 || failed);
  }
  return ready;
}

#else

using AddressLength = socklen_t;
using DataLength = std::size_t;

void startSockets() {}

std::string lastError() { return std::strerror(errno); }

std::string errorText(int code) { return std::strerror(code); }

bool lastWouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

bool connectPending() { return errno == EINPROGRESS; }

Descriptor openSocket(int family, int type, int protocol) {
  return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

void closeDescriptor(Descriptor fd) { ::close(fd); }

void setNonBlocking(Descriptor fd) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void setOption(Descriptor fd, int level, int name, int value) {
  setsockopt(fd, level, name, &value, sizeof value);
}

// A restarted server takes its port back while old connections linger in TIME_WAIT.
void setListenerOptions(Descriptor fd) { setOption(fd, SOL_SOCKET, SO_REUSEADDR, 1); }

Descriptor acceptFrom(Descriptor listener) {
  return accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

long receiveBytes(Descriptor fd, char* buffer, std::size_t size) {
  return recv(fd, buffer, size, 0);
}

// MSG_NOSIGNAL: a peer gone is an error to report, not a SIGPIPE that ends the server.
long sendBytes(Descriptor fd, const char* data, std::size_t size) {
  return send(fd, data, size, MSG_NOSIGNAL);
}

int waitSockets(Watch* watches, std::size_t count, int timeoutMs) {
  std::vector<pollfd> fds(count);
  for (std::size_t i = 0; i < count; ++i) {
    fds[i].fd = watches[i].read || watches[i].write ? watches[i].fd : -1;
    fds[i].events =
        static_cast<short>((watches[i].read ? POLLIN : 0) | (watches[i].write ? POLLOUT : 0));
  }
  const int ready = poll(fds.data(), fds.size(), timeoutMs);
  for (std::size_t i = 0; i < count; ++i) {
    const int got = ready > 0 ? fds[i].revents : 0;
    watches[i].readable = watches[i].read && (got & (POLLIN | POLLHUP | POLLERR)) != 0;
    watches[i].writable = watches[i].write && (got & (POLLOUT | POLLHUP | POLLERR)) != 0;
  }
  return ready;
}

#endif

// ---- Both ------------------------------------------------------------------------------------

struct AddressList {
  addrinfo* first = nullptr;
  ~AddressList() {
    if (first != nullptr) {
      freeaddrinfo(first);
    }
  }
};

void resolve(const Endpoint& endpoint, int type, bool passive, AddressList& list) {
  startSockets();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = type;
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  const std::string port = std::to_string(endpoint.port);
  if (const int error = getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &list.first);
      error != 0) {
    throw ToolError("resolving " + formatEndpoint(endpoint) + ": " + gai_strerror(error));
  }
}

// Frames are small and each one is due at once: no waiting to fill a segment.
void setNoDelay(Descriptor fd) { setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1); }

// Waits until one socket can be written (or has failed), at most timeoutMs; whether it can.
bool waitWritable(Descriptor fd, int timeoutMs) {
  Watch watch{fd, false, true};
  return waitSockets(&watch, 1, timeoutMs) > 0 && watch.writable;
}

Endpoint fromSockaddr(const sockaddr_storage& address) {
  char host[INET6_ADDRSTRLEN] = "";
  Endpoint endpoint;
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
    endpoint.port = ntohs(v6.sin6_port);
  } else {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
    endpoint.port = ntohs(v4.sin_port);
  }
  endpoint.host = host;
  return endpoint;
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    m_fd = other.release();
  }
  return *this;
}

void Socket::close() {
  if (m_fd != kNoDescriptor) {
    closeDescriptor(m_fd);
    m_fd = kNoDescriptor;
  }
}

Descriptor Socket::release() {
  const Descriptor fd = m_fd;
  m_fd = kNoDescriptor;
  return fd;
}

Socket listenTcp(const Endpoint& endpoint) {
  AddressList list;
  resolve(endpoint, SOCK_STREAM, true, list);
  std::string reason = "no address";
  for (const addrinfo* a = list.first; a != nullptr; a = a->ai_next) {
    Socket socket(openSocket(a->ai_family, a->ai_socktype, a->ai_protocol));
    if (!socket.valid()) {
      reason = lastError();
      continue;
    }
    setListenerOptions(socket.fd());
    if (bind(socket.fd(), a->ai_addr, static_cast<AddressLength>(a->ai_addrlen)) != 0 ||
        listen(socket.fd(), 16) != 0) {
      reason = lastError();
      continue;
    }
    setNonBlocking(socket.fd());
    return socket;
  }
  throw ToolError("listening on " + formatEndpoint(endpoint) + ": " + reason);
}

Endpoint localEndpoint(const Socket& socket) {
  sockaddr_storage address{};
  AddressLength size = sizeof address;
  getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &size);
  return fromSockaddr(address);
}

Endpoint peerEndpoint(const Socket& socket) {
  sockaddr_storage address{};
  AddressLength size = sizeof address;
  getpeername(socket.fd(), reinterpret_cast<sockaddr*>(&address), &size);
  return fromSockaddr(address);
}

bool isLoopback(const Endpoint& endpoint) {
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, endpoint.host.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  if (inet_pton(AF_INET6, endpoint.host.c_str(), &v6) == 1) {
    return IN6_IS_ADDR_LOOPBACK(&v6);
  }
  return endpoint.host == "localhost";
}

std::optional<Socket> acceptClient(const Socket& listener, int sendBufferBytes) {
  Socket client(acceptFrom(listener.fd()));
  if (!client.valid()) {
    return std::nullopt;
  }
  setNoDelay(client.fd());
  setOption(client.fd(), SOL_SOCKET, SO_SNDBUF, sendBufferBytes);
  return client;
}

Socket connectTcp(const Endpoint& endpoint, int timeoutMs) {
  AddressList list;
  resolve(endpoint, SOCK_STREAM, false, list);
  std::string reason = "no address";
  for (const addrinfo* a = list.first; a != nullptr; a = a->ai_next) {
    Socket socket(openSocket(a->ai_family, a->ai_socktype, a->ai_protocol));
    if (!socket.valid()) {
      reason = lastError();
      continue;
    }
    setNonBlocking(socket.fd());
    if (connect(socket.fd(), a->ai_addr, static_cast<AddressLength>(a->ai_addrlen)) != 0 &&
        !connectPending()) {
      reason = lastError();
      continue;
    }
    if (!waitWritable(socket.fd(), timeoutMs)) {
      reason = "no answer in " + std::to_string(timeoutMs) + " ms";
      continue;
    }
    int error = 0;
    AddressLength size = sizeof error;
    getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
    if (error != 0) {
      reason = errorText(error);
      continue;
    }
    setNoDelay(socket.fd());
    return socket;
  }
  throw ToolError("connecting to " + formatEndpoint(endpoint) + ": " + reason);
}

Socket openBeaconSocket() {
  Socket socket(openSocket(AF_INET, SOCK_DGRAM, 0));
  if (!socket.valid()) {
    throw ToolError("opening the beacon's socket: " + lastError());
  }
  setOption(socket.fd(), SOL_SOCKET, SO_BROADCAST, 1);
  return socket;
}

bool sendDatagram(const Socket& socket, const Endpoint& to, std::string_view data,
                  std::string& error) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(to.port);
  if (inet_pton(AF_INET, to.host.c_str(), &address.sin_addr) != 1) {
    error = "'" + to.host + "' is no IPv4 address";
    return false;
  }
  if (sendto(socket.fd(), data.data(), static_cast<DataLength>(data.size()), 0,
             reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
    error = lastError();
    return false;
  }
  return true;
}

Transfer receiveSome(const Socket& socket, char* buffer, std::size_t size) {
  Transfer result;
  const long got = receiveBytes(socket.fd(), buffer, size);
  if (got > 0) {
    result.bytes = static_cast<std::size_t>(got);
  } else if (got == 0) {
    result.closed = true;
  } else if (lastWouldBlock()) {
    result.wouldBlock = true;
  } else {
    result.closed = true;
    result.error = lastError();
  }
  return result;
}

Transfer sendSome(const Socket& socket, std::string_view data) {
  Transfer result;
  const long sent = sendBytes(socket.fd(), data.data(), data.size());
  if (sent >= 0) {
    result.bytes = static_cast<std::size_t>(sent);
  } else if (lastWouldBlock()) {
    result.wouldBlock = true;
  } else {
    result.closed = true;
    result.error = lastError();
  }
  return result;
}

bool sendAll(const Socket& socket, std::string_view data, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!data.empty()) {
    const Transfer sent = sendSome(socket, data);
    if (sent.closed) {
      return false;
    }
    data.remove_prefix(sent.bytes);
    if (sent.wouldBlock) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        return false;
      }
      waitWritable(socket.fd(), static_cast<int>(left.count()));
    }
  }
  return true;
}

void waitFor(Watch* watches, std::size_t count, int timeoutMs) {
  waitSockets(watches, count, timeoutMs);
}

#ifdef _WIN32

// A connected pair of loopback sockets, as Windows has no pipe that select can watch.
Waker::Waker() {
  const Socket listener = listenTcp({"127.0.0.1", 0});
  Socket writer = connectTcp(localEndpoint(listener), 5000);
  Watch watch{listener.fd(), true, false};
  waitFor(&watch, 1, 5000);
  Socket reader(acceptFrom(listener.fd()));
  if (!reader.valid()) {
    throw ToolError("making a wake-up pair: " + lastError());
  }
  m_read = reader.release();
  m_write = writer.release();
}

Waker::~Waker() {
  closeDescriptor(m_read);
  closeDescriptor(m_write);
}

void Waker::wake() {
  const char byte = 1;
  // A full socket already holds a wake-up, which is all one more would say.
  sendBytes(m_write, &byte, 1);
}

void Waker::drain() {
  char bytes[64];
  while (receiveBytes(m_read, bytes, sizeof bytes) > 0) {
  }
}

#else

Waker::Waker() {
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    throw ToolError(std::string("making a pipe: ") + std::strerror(errno));
  }
  m_read = fds[0];
  m_write = fds[1];
}

Waker::~Waker() {
  ::close(m_read);
  ::close(m_write);
}

void Waker::wake() {
  const char byte = 1;
  // A full pipe already holds a wake-up, which is all one more would say.
  [[maybe_unused]] const ssize_t written = write(m_write, &byte, 1);
}

void Waker::drain() {
  char bytes[64];
  while (read(m_read, bytes, sizeof bytes) > 0) {
  }
}

#endif

std::string hostName() {
  startSockets();
  char name[256] = "";
  gethostname(name, sizeof name - 1);
  return name;
}

}  // namespace velcan::net
