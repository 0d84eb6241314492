#include "net_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "core/errors.h"

namespace velcan::net {
namespace {

struct AddressList {
  addrinfo* first = nullptr;
  ~AddressList() {
    if (first != nullptr) {
      freeaddrinfo(first);
    }
  }
};

void resolve(const Endpoint& endpoint, int type, bool passive, AddressList& list) {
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

void setNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void setNoDelay(int fd) {
  // Frames are small and each one is due at once: no waiting to fill a segment.
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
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
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

int Socket::release() {
  const int fd = m_fd;
  m_fd = -1;
  return fd;
}

Socket listenTcp(const Endpoint& endpoint) {
  AddressList list;
  resolve(endpoint, SOCK_STREAM, true, list);
  std::string reason = "no address";
  for (const addrinfo* a = list.first; a != nullptr; a = a->ai_next) {
    Socket socket(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!socket.valid()) {
      reason = std::strerror(errno);
      continue;
    }
    // A restarted server takes its port back while old connections linger in TIME_WAIT.
    const int one = 1;
    setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(socket.fd(), a->ai_addr, a->ai_addrlen) != 0 || listen(socket.fd(), 16) != 0) {
      reason = std::strerror(errno);
      continue;
    }
    setNonBlocking(socket.fd());
    return socket;
  }
  throw ToolError("listening on " + formatEndpoint(endpoint) + ": " + reason);
}

Endpoint localEndpoint(const Socket& socket) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &size);
  return fromSockaddr(address);
}

Endpoint peerEndpoint(const Socket& socket) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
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
  Socket client(accept4(listener.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (!client.valid()) {
    return std::nullopt;
  }
  setNoDelay(client.fd());
  setsockopt(client.fd(), SOL_SOCKET, SO_SNDBUF, &sendBufferBytes, sizeof sendBufferBytes);
  return client;
}

Socket connectTcp(const Endpoint& endpoint, int timeoutMs) {
  AddressList list;
  resolve(endpoint, SOCK_STREAM, false, list);
  std::string reason = "no address";
  for (const addrinfo* a = list.first; a != nullptr; a = a->ai_next) {
    Socket socket(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!socket.valid()) {
      reason = std::strerror(errno);
      continue;
    }
    setNonBlocking(socket.fd());
    if (connect(socket.fd(), a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
      reason = std::strerror(errno);
      continue;
    }
    pollfd watch{socket.fd(), POLLOUT, 0};
    if (poll(&watch, 1, timeoutMs) != 1) {
      reason = "no answer in " + std::to_string(timeoutMs) + " ms";
      continue;
    }
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) {
      reason = std::strerror(error);
      continue;
    }
    setNoDelay(socket.fd());
    return socket;
  }
  throw ToolError("connecting to " + formatEndpoint(endpoint) + ": " + reason);
}

Socket openBeaconSocket() {
  Socket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) {
    throw ToolError(std::string("opening the beacon's socket: ") + std::strerror(errno));
  }
  const int one = 1;
  setsockopt(socket.fd(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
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
  if (sendto(socket.fd(), data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&address),
             sizeof address) < 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

Transfer receiveSome(const Socket& socket, char* buffer, std::size_t size) {
  Transfer result;
  const ssize_t got = recv(socket.fd(), buffer, size, 0);
  if (got > 0) {
    result.bytes = static_cast<std::size_t>(got);
  } else if (got == 0) {
    result.closed = true;
  } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
    result.wouldBlock = true;
  } else {
    result.closed = true;
    result.error = std::strerror(errno);
  }
  return result;
}

Transfer sendSome(const Socket& socket, std::string_view data) {
  Transfer result;
  // MSG_NOSIGNAL: a peer gone is an error to report, not a SIGPIPE that ends the server.
  const ssize_t sent = send(socket.fd(), data.data(), data.size(), MSG_NOSIGNAL);
  if (sent >= 0) {
    result.bytes = static_cast<std::size_t>(sent);
  } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
    result.wouldBlock = true;
  } else {
    result.closed = true;
    result.error = std::strerror(errno);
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
      pollfd watch{socket.fd(), POLLOUT, 0};
      poll(&watch, 1, static_cast<int>(left.count()));
    }
  }
  return true;
}

void waitFor(Watch* watches, std::size_t count, int timeoutMs) {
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
}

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

std::string hostName() {
  char name[256] = "";
  gethostname(name, sizeof name - 1);
  return name;
}

}  // namespace velcan::net
