#include "status_names.h"

#include <vel/VelAPI_Interface.h>

namespace velcan {

std::string_view statusName(int32_t status) {
  using Vel::VelAPI_Interface::VelAPI_InterfaceTypes::eErrorCodesCanChannel;
  const std::string_view name =
      Vel::VelAPI_Interface::StatusName(static_cast<eErrorCodesCanChannel>(status));
  return name.empty() ? "UNKNOWN" : name;
}

std::string describeStatus(int32_t status) {
  return std::string(statusName(status)) + " (" + std::to_string(status) + ")";
}

}  // namespace velcan
