#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velcan {

// The enumerator name of a status of the channel, or "UNKNOWN" for a value no enumerator names.
std::string_view statusName(int32_t status);

// Name and number, as every failure message shows them: "CAN_RX_TIMEOUT (-1)".
std::string describeStatus(int32_t status);

}  // namespace velcan
