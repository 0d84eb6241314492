#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velcan {

// The channel a net has in the logs velcan writes: the library's short log name of the net
// ("virt1_ch1_27"), or "net" and the number for a net without one ("net17"). Both fit a
// network interface's name and end in the net's number.
std::string defaultLogName(int32_t net);

// Throws ArgumentError unless the name can be a log's channel that the tools reading logs keep
// as a name: 1 to 15 characters (canplayer takes channels as network interfaces, whose names
// the kernel limits so), letters, digits, '_', '-' and '.', not only digits (python-can reads
// such a channel as a number).
void checkLogName(std::string_view name);

// The log names of the nets a command works on, by net number: each net's default, or the
// name that a --log-name NET=NAME word chose for it. Throws ArgumentError for a word that is
// not NET=NAME, a bad name, a net that is not among the nets, or two nets with one name.
std::map<int32_t, std::string> chooseLogNames(std::span<const int32_t> nets,
                                              std::span<const std::string> choices);

// The net a log's channel stands for: an enumerator name, a log name, "net" and a number, or a
// number, as the command line takes them; nothing for a channel that names no net.
std::optional<int32_t> netOfLogChannel(std::string_view channel);

}  // namespace velcan
