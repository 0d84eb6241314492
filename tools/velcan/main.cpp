// velcan: the library's operations from the shell, in the notation of the Linux CAN utilities.

#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "command.h"
#include "core/errors.h"
#include "driver_choice.h"

namespace {

using velcan::Command;

// Exit statuses: 0 done, 1 an operation failed, 2 bad arguments.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const std::vector<std::reference_wrapper<const Command>>& commands() {
  static const std::vector<std::reference_wrapper<const Command>> all{
      velcan::listCommand(),      velcan::sendCommand(),       velcan::dumpCommand(),
      velcan::genCommand(),       velcan::statsCommand(),      velcan::klineSendCommand(),
      velcan::klineReadCommand(), velcan::eepromReadCommand(), velcan::eepromWriteCommand(),
      velcan::flashCommand(),     velcan::joinCommand(),       velcan::playCommand(),
      velcan::topCommand(),       velcan::isotpSendCommand(),  velcan::isotpRecvCommand(),
      velcan::isotpDumpCommand(), velcan::serveCommand(),      velcan::bridgeCommand(),
  };
  return all;
}

void printOverview(std::FILE* out) {
  std::fputs("usage: velcan COMMAND [options] [arguments]\n\ncommands:\n", out);
  for (const Command& command : commands()) {
    std::fprintf(out, "  %-14s %.*s\n", std::string(command.name).c_str(),
                 static_cast<int>(command.summary.size()), command.summary.data());
  }
  std::fprintf(out, "\n--driver %s before the command picks the driver.\n", velcan::kDriverChoices);
  std::fputs(
      "Nets are enumerator names (VIRTUAL_DEVICE_1_CH1) or numbers; 'velcan COMMAND --help'\n"
      "describes a command. Bytes too many for the command line (kline send, eeprom write)\n"
      "come from a file as @FILE, or from standard input as @-. See also the velcan(1) page,\n"
      "docs/velcan.md.\n",
      out);
}

std::string usageLine(const Command& command) {
  return "usage: velcan " + std::string(command.name) + " " + std::string(command.synopsis);
}

void printHelp(const Command& command) {
  std::printf("%s\n\n%.*s\n\noptions:\n%s", usageLine(command).c_str(),
              static_cast<int>(command.description.size()), command.description.data(),
              velcan::formatOptionHelp(command.options).c_str());
}

// The command named by the first word, or by the first two for kline, eeprom and isotp.
const Command* findCommand(const std::vector<std::string>& words, std::size_t& used) {
  for (const Command& command : commands()) {
    const std::string_view name = command.name;
    const std::size_t space = name.find(' ');
    if (space == std::string_view::npos) {
      if (words[0] == name) {
        used = 1;
        return &command;
      }
    } else if (words.size() > 1 && words[0] == name.substr(0, space) &&
               words[1] == name.substr(space + 1)) {
      used = 2;
      return &command;
    }
  }
  return nullptr;
}

int runCommand(const Command& command, const std::vector<std::string>& words) {
  const std::string prefix = "velcan " + std::string(command.name) + ": ";
  try {
    const velcan::ParsedArgs args = velcan::parseArgs(command.options, words);
    if (args.has("help")) {
      printHelp(command);
      return 0;
    }
    const std::size_t count = args.positional().size();
    if (count < command.minPositional || count > command.maxPositional) {
      throw velcan::ArgumentError(count < command.minPositional ? "missing arguments"
                                                                : "too many arguments");
    }
    return command.run(args);
  } catch (const velcan::ArgumentError& error) {
    std::fprintf(stderr, "%s%s\n%s\n", prefix.c_str(), error.what(), usageLine(command).c_str());
    return kExitUsage;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s%s\n", prefix.c_str(), error.what());
    return kExitFailure;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const int status = velcan::startWithChosenDriver(argc, argv); status >= 0) {
    return status;
  }
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) {
    printOverview(stderr);
    return kExitUsage;
  }
  if (words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
    printOverview(stdout);
    return 0;
  }
  std::size_t used = 0;
  const Command* command = findCommand(words, used);
  if (command == nullptr) {
    std::fprintf(
        stderr, "velcan: unknown command '%s'\n",
        (words.size() > 1 && (words[0] == "kline" || words[0] == "eeprom" || words[0] == "isotp")
             ? words[0] + " " + words[1]
             : words[0])
            .c_str());
    printOverview(stderr);
    return kExitUsage;
  }
  return runCommand(*command,
                    std::vector<std::string>(words.begin() + static_cast<long>(used), words.end()));
}
