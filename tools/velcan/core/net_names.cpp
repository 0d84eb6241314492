#include "net_names.h"

#include <vel/VelAPI_Interface.h>

#include <limits>

#include "errors.h"
#include "numbers.h"
#include "text.h"

namespace velcan {

using Vel::VelAPI_Interface::VelAPI_InterfaceTypes::eNetNumbers;

std::optional<std::string_view> netName(int32_t net) {
  const std::string_view name = Vel::VelAPI_Interface::NetName(static_cast<eNetNumbers>(net));
  return name.empty() ? std::nullopt : std::optional(name);
}

std::string netLabel(int32_t net) {
  if (auto name = netName(net)) {
    return std::string(*name);
  }
  return "net" + std::to_string(net);
}

int32_t parseNet(std::string_view text) {
  if (const auto net = Vel::VelAPI_Interface::ParseNet(text)) {
    return *net;
  }
  if (const auto net = Vel::VelAPI_Interface::ParseNetLogName(text)) {
    return *net;
  }
  // The library knows only the enumerators; a hex number or one without a name is the
  // driver's to judge.
  if (!text.empty() && isDecimalDigit(text.front())) {
    return static_cast<int32_t>(
        parseUnsigned(text, static_cast<uint64_t>(std::numeric_limits<int32_t>::max()), "net"));
  }
  throw ArgumentError("unknown net '" + std::string(text) +
                      "': give an enumerator name such as VIRTUAL_DEVICE_1_CH1, a log name "
                      "such as virt1_ch1_27 or a number");
}

}  // namespace velcan
