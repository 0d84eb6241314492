#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velcan::socketcand {

// A TCP or UDP address as the command line gives it: "HOST:PORT", the host a name, a dotted
// IPv4 address or a bracketed IPv6 one ("[::1]:29536").
struct Endpoint {
  std::string host;
  uint16_t port = 0;
};

// Throws ArgumentError for text that is not HOST:PORT with a port of 0 to 65535.
Endpoint parseEndpoint(std::string_view text);
std::string formatEndpoint(const Endpoint& endpoint);

// A remote bus: "socketcand://HOST:PORT/BUS", the port optional (29536).
struct BusAddress {
  Endpoint server;
  std::string bus;
};
// Throws ArgumentError for anything else, or a bus name socketcand cannot open.
BusAddress parseBusAddress(std::string_view text);

}  // namespace velcan::socketcand
