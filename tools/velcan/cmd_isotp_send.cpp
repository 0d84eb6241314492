#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "core/errors.h"
#include "core/isotp_text.h"
#include "isotp_setup.h"

namespace velcan {
namespace {

// The 32-bit first frame carries up to 4 GiB; a command line's message is bounded well below,
// so that a mistaken input cannot take the machine's memory.
constexpr std::size_t kMaxMessage = 64U << 20;

std::vector<uint8_t> readMessage(const ParsedArgs& args) {
  if (args.positional().size() < 2 || args.positional()[1] == "@-") {
    return readIsoTpMessage(stdin, "standard input", kMaxMessage);
  }
  const std::string& word = args.positional()[1];
  if (word.size() < 2 || word[0] != '@') {
    throw ArgumentError("the message comes from standard input or from @FILE, not '" + word + "'");
  }
  const std::string path = word.substr(1);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw ToolError("cannot open '" + path + "'");
  try {
    auto bytes = readIsoTpMessage(file, path, kMaxMessage);
    std::fclose(file);
    return bytes;
  } catch (...) {
    std::fclose(file);
    throw;
  }
}

int runSend(const ParsedArgs& args) {
  // The message is read before the net is opened: bad input touches no bus.
  const std::vector<uint8_t> message = readMessage(args);
  if (message.empty()) throw ArgumentError("the message has no bytes");
  IsoTpSession session(args, false);
  checkIsoTp(session->IsoTpSend(message),
             "sending " + std::to_string(message.size()) + " bytes on " + session.label());
  return 0;
}

}  // namespace

const Command& isotpSendCommand() {
  static const Command command{
      "isotp send",
      "[options] NET [@FILE]",
      "send one ISO-TP message",
      "Sends one message over ISO-TP (ISO 15765-2) with the identifier -s, taking flow control\n"
      "on -d, as isotpsend does. The message is hex bytes separated by white space (11 22 33)\n"
      "from standard input, or from FILE. Exits 1 with the ISO-TP result (N_TIMEOUT_BS ...)\n"
      "when the message could not be sent whole.",
      isoTpOptions(false),
      1,
      2,
      runSend,
  };
  return command;
}

}  // namespace velcan
