#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/args.h"

namespace velcan {

// One subcommand of velcan. run returns the exit status; it throws ArgumentError for bad input
// and ToolError (OperationFailure) for what failed, and main turns those into messages.
struct Command {
  std::string_view name;         // "send", or two words such as "kline send"
  std::string_view synopsis;     // the arguments after the name: "[options] NET FRAME..."
  std::string_view summary;      // one line for the overview
  std::string_view description;  // the paragraph of --help
  std::vector<OptionSpec> options;
  std::size_t minPositional = 0;
  std::size_t maxPositional = 0;
  int (*run)(const ParsedArgs& args) = nullptr;
};

const Command& listCommand();
const Command& sendCommand();
const Command& dumpCommand();
const Command& genCommand();
const Command& statsCommand();
const Command& klineSendCommand();
const Command& klineReadCommand();
const Command& isotpSendCommand();
const Command& isotpRecvCommand();
const Command& isotpDumpCommand();
const Command& eepromReadCommand();
const Command& eepromWriteCommand();
const Command& flashCommand();
const Command& joinCommand();
const Command& playCommand();
const Command& topCommand();
const Command& serveCommand();
const Command& bridgeCommand();

}  // namespace velcan
