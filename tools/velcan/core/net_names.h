#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velcan {

// The enumerator name of a net number, if it has one.
std::optional<std::string_view> netName(int32_t net);

// A net as the tool shows it: the enumerator name, or "net" and the number for a net no
// enumerator names. Never only digits, so log readers keep it as a channel name.
std::string netLabel(int32_t net);

// A net given by enumerator name or log name (any case, "VIRTUAL_DEVICE_1_CH1", "virt1_ch1_27")
// or by number (decimal, or hex with 0x). Numbers no enumerator names are passed on: the
// driver decides whether the net exists.
int32_t parseNet(std::string_view text);

}  // namespace velcan
