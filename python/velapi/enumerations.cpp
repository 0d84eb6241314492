// The enumerations as Python IntEnum types, each member also a name of the module itself, as
// the C++ enumerators are used unqualified.

#include <vel/Enumerations.h>
#include <vel/Names.h>

#include <string_view>

#include "bindings.h"

namespace VelPython {
namespace {

using namespace Vel::VelAPI_Interface;
using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

using Members = std::vector<std::pair<std::string, int32_t>>;

// The library's name tables are the one list of the statuses, nets and baud rates; the values
// are read from them over the ranges the enumerations span (statuses from CAN_NOSUCCESS to
// CAN_SUCCESS, nets below 256, baud codes up to the highest K-Line rate).
template <class Enum, class NameOf>
Members FromNames(int32_t first, int32_t last, NameOf nameOf) {
  Members members;
  for (int32_t value = first; value <= last; ++value) {
    const std::string_view name = nameOf(static_cast<Enum>(value));
    if (!name.empty()) members.emplace_back(std::string(name), value);
  }
  return members;
}

Enumerations g_enums{};

}  // namespace

EnumType::EnumType(py::module_& module, const char* name, const Members& members) {
  py::list pairs;
  for (const auto& [member, value] : members) pairs.append(py::make_tuple(member, value));
  m_type = py::module_::import("enum").attr("IntEnum")(name, pairs, py::arg("module") = "velapi");
  module.attr(name) = m_type;
  for (const auto& [member, value] : members) {
    py::object object = m_type.attr(member.c_str());
    module.attr(member.c_str()) = object;
    m_members.emplace(value, std::move(object));
  }
}

py::object EnumType::Wrap(int32_t value) const {
  const auto found = m_members.find(value);
  if (found != m_members.end()) return found->second;
  return py::int_(value);
}

const Enumerations& Enums() { return g_enums; }

void BindEnumerations(py::module_& module) {
  // Made once and never destroyed: the members are referred to until the interpreter ends,
  // after which no destructor may touch a Python object.
  const auto make = [&module](const char* name, const Members& members) {
    return new EnumType(module, name, members);  // NOLINT(cppcoreguidelines-owning-memory)
  };
  g_enums.status = make("eErrorCodesCanChannel",
                        FromNames<eErrorCodesCanChannel>(CAN_NOSUCCESS, CAN_SUCCESS, StatusName));
  g_enums.net = make("eNetNumbers", FromNames<eNetNumbers>(0, 255, NetName));
  g_enums.baudrate = make("eBaudrates", FromNames<eBaudrates>(0, KLINE115200, BaudrateName));
  make("eEcho", {{"ECHO_OFF", ECHO_OFF}, {"ECHO_ON", ECHO_ON}});
  g_enums.filterMode = make("eFilterModes", {{"FILTER_MODE_STANDARD", FILTER_MODE_STANDARD},
                                             {"FILTER_MODE_J2534", FILTER_MODE_J2534},
                                             {"FILTER_MODE_EXTENDED", FILTER_MODE_EXTENDED},
                                             {"FILTER_MODE_J2534_2", FILTER_MODE_J2534_2},
                                             {"FILTER_MODE_NOFILTER", FILTER_MODE_NOFILTER}});
  make("eTimeoutTypes",
       {{"TIMEOUT_TYPE_RX", TIMEOUT_TYPE_RX}, {"TIMEOUT_TYPE_TX", TIMEOUT_TYPE_TX}});
  make("eJ2534Modes", {{"J2534_MODE_EXCL", J2534_MODE_EXCL}, {"J2534_MODE_INCL", J2534_MODE_INCL}});
  make("eFilteredBusload", {{"FILTERED_BUSLOAD_OFF", FILTERED_BUSLOAD_OFF},
                            {"FILTERED_BUSLOAD_HW_FILTER", FILTERED_BUSLOAD_HW_FILTER},
                            {"FILTERED_BUSLOAD_HW_SW_FILTER", FILTERED_BUSLOAD_HW_SW_FILTER}});
  make("eCanLevelMode",
       {{"CAN_LEVEL_DOMINANT", CAN_LEVEL_DOMINANT}, {"CAN_LEVEL_RECESSIVE", CAN_LEVEL_RECESSIVE}});
  g_enums.allIds = make(
      "eAllIds", {{"ALL_IDS_DISABLED", ALL_IDS_DISABLED}, {"ALL_IDS_ENABLED", ALL_IDS_ENABLED}});
}

}  // namespace VelPython
