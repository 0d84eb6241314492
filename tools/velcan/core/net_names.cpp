#include "net_names.h"

#include <vel/VelAPI_Interface.h>

#include <array>
#include <limits>
#include <utility>

#include "errors.h"
#include "numbers.h"
#include "text.h"

namespace velcan {
namespace {

using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

#define VELCAN_NET(name) std::pair<int32_t, std::string_view>(name, #name)
constexpr std::array kNetNames{
    VELCAN_NET(ORMA_PCI_1_CH1),
    VELCAN_NET(ORMA_PCI_1_CH2),
    VELCAN_NET(ORMA_PCI_1_CH3),
    VELCAN_NET(ORMA_PCI_2_CH1),
    VELCAN_NET(ORMA_PCI_2_CH2),
    VELCAN_NET(ORMA_PCI_2_CH3),
    VELCAN_NET(ORMA_PCI_3_CH1),
    VELCAN_NET(ORMA_PCI_3_CH2),
    VELCAN_NET(ORMA_PCI_3_CH3),
    VELCAN_NET(ORMA_PCI_4_CH1),
    VELCAN_NET(ORMA_PCI_4_CH2),
    VELCAN_NET(ORMA_PCI_4_CH3),
    VELCAN_NET(ORMA_PCI_5_CH1),
    VELCAN_NET(ORMA_PCI_5_CH2),
    VELCAN_NET(ORMA_PCI_5_CH3),
    VELCAN_NET(TELVA_1_CH1),
    VELCAN_NET(TELVA_1_CH2),
    VELCAN_NET(TELVA_2_CH1),
    VELCAN_NET(TELVA_2_CH2),
    VELCAN_NET(DUSKO_1_CH1),
    VELCAN_NET(DUSKO_1_CH2),
    VELCAN_NET(DUSKO_2_CH1),
    VELCAN_NET(DUSKO_2_CH2),
    VELCAN_NET(VIRTUAL_DEVICE_1_CH1),
    VELCAN_NET(VIRTUAL_DEVICE_1_CH2),
    VELCAN_NET(VIRTUAL_DEVICE_2_CH1),
    VELCAN_NET(VIRTUAL_DEVICE_2_CH2),
    VELCAN_NET(VIRTUAL_DEVICE_3_CH1),
    VELCAN_NET(VIRTUAL_DEVICE_3_CH2),
    VELCAN_NET(VIRTUAL_DEVICE_4_CH1),
    VELCAN_NET(VIRTUAL_DEVICE_4_CH2),
    VELCAN_NET(VIRTUAL_DEVICE_5_CH1),
    VELCAN_NET(VIRTUAL_DEVICE_5_CH2),
    VELCAN_NET(EXT_VENDOR_A_CH1),
    VELCAN_NET(EXT_VENDOR_B_CH1),
    VELCAN_NET(FENRA_1_CH1),
    VELCAN_NET(FENRA_1_CH2),
    VELCAN_NET(FENRA_1_CH3),
    VELCAN_NET(FENRA_1_CH4),
    VELCAN_NET(KAPRI_CH1),
    VELCAN_NET(KAPRI_CH2),
    VELCAN_NET(VALTO_CH1),
    VELCAN_NET(KLINE_UNIT_CH1),
    VELCAN_NET(KLINE_UNIT_CH2),
    VELCAN_NET(KLINE_UNIT_CH3),
    VELCAN_NET(WIFI_UNIT_CH1),
    VELCAN_NET(NO_NET_NUMBER),
};
#undef VELCAN_NET

}  // namespace

std::optional<std::string_view> netName(int32_t net) {
  for (const auto& [value, name] : kNetNames) {
    if (value == net) {
      return name;
    }
  }
  return std::nullopt;
}

std::string netLabel(int32_t net) {
  if (auto name = netName(net)) {
    return std::string(*name);
  }
  return "net" + std::to_string(net);
}

int32_t parseNet(std::string_view text) {
  for (const auto& [value, name] : kNetNames) {
    if (equalsIgnoringCase(text, name)) {
      return value;
    }
  }
  if (!text.empty() && isDecimalDigit(text.front())) {
    return static_cast<int32_t>(
        parseUnsigned(text, static_cast<uint64_t>(std::numeric_limits<int32_t>::max()), "net"));
  }
  throw ArgumentError("unknown net '" + std::string(text) +
                      "': give an enumerator name such as VIRTUAL_DEVICE_1_CH1 or a number");
}

}  // namespace velcan
