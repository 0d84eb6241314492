#include "log_names.h"

#include <vel/VelAPI_Interface.h>

#include <algorithm>

#include "errors.h"
#include "net_names.h"
#include "text.h"

namespace velcan {
namespace {

using Vel::VelAPI_Interface::VelAPI_InterfaceTypes::eNetNumbers;

constexpr std::size_t kMaxLogName = 15;

bool isLogNameCharacter(char c) {
  return isDecimalDigit(c) || (toUpperAscii(c) >= 'A' && toUpperAscii(c) <= 'Z') || c == '_' ||
         c == '-' || c == '.';
}

}  // namespace

std::string defaultLogName(int32_t net) {
  const std::string_view name = Vel::VelAPI_Interface::NetLogName(static_cast<eNetNumbers>(net));
  // Not netLabel: NO_NET_NUMBER has an enumerator name but no log name, being no net.
  return name.empty() ? "net" + std::to_string(net) : std::string(name);
}

void checkLogName(std::string_view name) {
  const std::string shown = "log name '" + std::string(name) + "'";
  if (name.empty() || name.size() > kMaxLogName) {
    throw ArgumentError(shown +
                        " must have 1 to 15 characters, the most a network interface's "
                        "name has");
  }
  if (!std::all_of(name.begin(), name.end(), isLogNameCharacter)) {
    throw ArgumentError(shown + " may have only letters, digits, '_', '-' and '.'");
  }
  if (std::all_of(name.begin(), name.end(), isDecimalDigit)) {
    throw ArgumentError(shown + " is only digits, which log readers take for a number");
  }
}

std::map<int32_t, std::string> chooseLogNames(std::span<const int32_t> nets,
                                              std::span<const std::string> choices) {
  std::map<int32_t, std::string> names;
  for (const int32_t net : nets) {
    names[net] = defaultLogName(net);
  }
  for (const std::string& choice : choices) {
    const std::size_t equals = choice.find('=');
    if (equals == std::string::npos) {
      throw ArgumentError("--log-name '" + choice + "' is not NET=NAME (e.g. " +
                          "VIRTUAL_DEVICE_1_CH1=can0)");
    }
    const int32_t net = parseNet(std::string_view(choice).substr(0, equals));
    const std::string name = choice.substr(equals + 1);
    checkLogName(name);
    if (names.find(net) == names.end()) {
      throw ArgumentError("--log-name '" + choice + "' names " + netLabel(net) +
                          ", which is not among the nets");
    }
    names[net] = name;
  }
  for (auto a = names.begin(); a != names.end(); ++a) {
    for (auto b = std::next(a); b != names.end(); ++b) {
      if (equalsIgnoringCase(a->second, b->second)) {
        throw ArgumentError(netLabel(a->first) + " and " + netLabel(b->first) +
                            " would have one log name, " + a->second);
      }
    }
  }
  return names;
}

std::optional<int32_t> netOfLogChannel(std::string_view channel) {
  if (channel.size() > 3 && equalsIgnoringCase(channel.substr(0, 3), "net") &&
      isDecimalDigit(channel[3])) {
    channel.remove_prefix(3);
  }
  try {
    return parseNet(channel);
  } catch (const ArgumentError&) {
    return std::nullopt;
  }
}

}  // namespace velcan
