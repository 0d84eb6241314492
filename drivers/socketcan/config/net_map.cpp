#include "config/net_map.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace Vel::SocketCan {

namespace {

std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && space(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// An enumerator name in any case, or the decimal number of a net.
const Abi::NetEntry* findNetByText(std::string_view text) {
  for (const Abi::NetEntry& net : Abi::kNets) {
    if (sameIgnoringCase(net.name, text)) {
      return &net;
    }
  }
  int32_t number = 0;
  const char* end = text.data() + text.size();
  const auto [next, error] = std::from_chars(text.data(), end, number);
  if (text.empty() || error != std::errc{} || next != end) {
    return nullptr;
  }
  return Abi::findNet(number);
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

bool validInterfaceName(std::string_view name) {
  if (name.empty() || name.size() > kMaxInterfaceName || name == "." || name == "..") {
    return false;
  }
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '/' || c == ':' || std::isspace(static_cast<unsigned char>(c)) != 0;
  });
}

NetMapResult parseNetMap(std::string_view text) {
  NetMapResult result;
  std::string_view rest = text;
  for (;;) {
    const size_t comma = rest.find(',');
    const std::string_view entry = trimmed(rest.substr(0, comma));
    if (entry.empty()) {
      result.error = "an empty entry; give NET=IFACE entries separated by commas";
      return result;
    }
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      result.error = quoted(entry) + " has no '='; give NET=IFACE";
      return result;
    }
    const std::string_view netText = trimmed(entry.substr(0, equals));
    const std::string_view interface = trimmed(entry.substr(equals + 1));
    const Abi::NetEntry* net = findNetByText(netText);
    if (net == nullptr) {
      result.error = quoted(netText) + " is no net (an eNetNumbers name or number)";
      return result;
    }
    if (Abi::deviceOf(*net).kind == Abi::NetKind::KLine) {
      result.error = std::string(net->name) + " is a K-Line net, which SocketCAN does not carry";
      return result;
    }
    if (!validInterfaceName(interface)) {
      result.error = quoted(interface) + " is no interface name (1 to 15 characters, no '/', ':'" +
                     " or spaces)";
      return result;
    }
    std::string& slot = result.map.interfaces[static_cast<size_t>(net->index)];
    if (!slot.empty()) {
      result.error = std::string(net->name) + " is given twice";
      return result;
    }
    slot = interface;
    if (comma == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(comma + 1);
  }
  result.ok = true;
  return result;
}

NetMap defaultNetMap() {
  NetMap map;
  int can = 0;
  int virtualNet = 0;
  for (const Abi::NetEntry& net : Abi::kNets) {
    const Abi::DeviceEntry& device = Abi::deviceOf(net);
    std::string& slot = map.interfaces[static_cast<size_t>(net.index)];
    if (device.isVirtual) {
      slot = "vcan" + std::to_string(virtualNet++);
    } else if (net.number >= Abi::Pub::ORMA_PCI_1_CH1 && net.number <= Abi::Pub::ORMA_PCI_5_CH3) {
      slot = "can" + std::to_string(can++);
    }
  }
  return map;
}

}  // namespace Vel::SocketCan
