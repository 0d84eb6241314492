#include "endpoint.h"

#include <charconv>

#include "core/errors.h"
#include "protocol.h"

namespace velcan::socketcand {
namespace {

uint16_t parsePort(std::string_view text, std::string_view whole) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 65535) {
    throw ArgumentError("'" + std::string(whole) + "': the port must be 0 to 65535");
  }
  return static_cast<uint16_t>(value);
}

// HOST, or HOST:PORT when a port is allowed to be left out.
Endpoint splitHostPort(std::string_view text, std::string_view whole, bool portOptional) {
  Endpoint endpoint;
  std::string_view rest;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) {
      throw ArgumentError("'" + std::string(whole) + "': no ']' after the IPv6 address");
    }
    endpoint.host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
  } else {
    const std::size_t colon = text.rfind(':');
    endpoint.host = text.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
  }
  if (endpoint.host.empty()) {
    throw ArgumentError("'" + std::string(whole) + "' names no host");
  }
  if (rest.empty() && portOptional) {
    endpoint.port = kDefaultPort;
  } else if (!rest.starts_with(':')) {
    throw ArgumentError("'" + std::string(whole) + "' is not HOST:PORT");
  } else {
    endpoint.port = parsePort(rest.substr(1), whole);
  }
  return endpoint;
}

}  // namespace

Endpoint parseEndpoint(std::string_view text) { return splitHostPort(text, text, false); }

std::string formatEndpoint(const Endpoint& endpoint) {
  const bool v6 = endpoint.host.find(':') != std::string::npos;
  return (v6 ? "[" + endpoint.host + "]" : endpoint.host) + ":" + std::to_string(endpoint.port);
}

BusAddress parseBusAddress(std::string_view text) {
  constexpr std::string_view kScheme = "socketcand://";
  if (!text.starts_with(kScheme)) {
    throw ArgumentError("'" + std::string(text) + "' is not socketcand://HOST:PORT/BUS");
  }
  const std::string_view rest = text.substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash + 1 == rest.size()) {
    throw ArgumentError("'" + std::string(text) + "' names no bus (socketcand://HOST:PORT/BUS)");
  }
  BusAddress address;
  address.server = splitHostPort(rest.substr(0, slash), text, true);
  address.bus = rest.substr(slash + 1);
  for (const char c : address.bus) {
    if (c <= ' ' || c > '~' || c == '<' || c == '>' || c == '/') {
      throw ArgumentError("'" + std::string(text) + "': a bus name is one word of printable text");
    }
  }
  if (address.bus.size() > kMaxBusName) {
    throw ArgumentError("'" + std::string(text) + "': the bus name is too long");
  }
  return address;
}

}  // namespace velcan::socketcand
