// velcan: the library's operations from the shell, in the notation of the Linux CAN utilities.

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  std::fprintf(out,
               "usage: velcan [--driver %s] [--unpaced] COMMAND [options] [arguments]\n"
               "       velcan --version | --help\n\ncommands:\n",
               velcan::kDriverChoices);
  for (const Command& command : commands()) {
    std::fprintf(out, "  %-14s %.*s\n", std::string(command.name).c_str(),
                 static_cast<int>(command.summary.size()), command.summary.data());
  }
  std::fprintf(out, "\noptions before the command:\n  --driver %s  the driver to load\n",
               velcan::kDriverChoices);
  std::fputs(
      "  --unpaced      a simulator bus this velcan creates carries frames as fast as they are\n"
      "                 sent, not at its nets' bit rates (as VELSIM_PACING=0)\n"
      "  --version      velcan's version\n"
      "  -h, --help     this overview\n"
      "\nNets are enumerator names (VIRTUAL_DEVICE_1_CH1), log names (virt1_ch1_27), in any case,\n"
      "or numbers; 'velcan list' shows the names of each device's nets. 'velcan COMMAND --help'\n"
      "describes a command. Bytes too many for the command line (kline send, eeprom write)\n"
      "come from a file as @FILE, or from standard input as @-.\n"
      "\nThe simulator reads VELSIM_INSTANCE (the bus's name), VELSIM_PACING (0: unpaced) and\n"
      "VELSIM_DIR (the folder of its buses). See also the velcan(1) page, docs/velcan.md.\n",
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

// Takes --unpaced out of the words before the command. The simulator reads its pacing from
// the environment of the process that creates the bus, so the option sets it there before the
// library loads the driver; a velcan started again for --driver inherits it.
void takeUnpaced(int& argc, char** argv) {
  while (argc > 1 && std::strcmp(argv[1], "--unpaced") == 0) {
#ifdef _WIN32
    _putenv_s("VELSIM_PACING", "0");
#else
    setenv("VELSIM_PACING", "0", 1);
#endif
    for (int i = 1; i < argc; ++i) {
      argv[i] = argv[i + 1];
    }
    --argc;
  }
}

}  // namespace

int main(int argc, char** argv) {
  takeUnpaced(argc, argv);
  if (const int status = velcan::startWithChosenDriver(argc, argv); status >= 0) {
    return status;
  }
  takeUnpaced(argc, argv);
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) {
    printOverview(stderr);
    return kExitUsage;
  }
  if (words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
    printOverview(stdout);
    return 0;
  }
  if (words[0] == "--version") {
    std::printf("velcan %s\n", VELCAN_VERSION);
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
