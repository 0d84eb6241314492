#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "core/errors.h"
#include "core/isotp_text.h"
#include "isotp_setup.h"
#include "stop_request.h"

namespace velcan {
namespace {

using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;
using Vel::VelAPI_Interface::IsoTpResultName;

// A wait for a message goes in slices this long, so that a stop request ends it soon.
constexpr uint32_t kWaitSliceMs = 200;

int runRecv(const ParsedArgs& args) {
  const bool loop = args.has("loop");
  IsoTpSession session(args, true);
  installStopHandlers();
  std::fprintf(stderr, "velcan isotp recv: listening on %s\n", session.label().c_str());
  std::fflush(stderr);
  std::vector<uint8_t> message;
  int status = 0;
  while (!stopRequested()) {
    const eIsoTpResults result = session->IsoTpReceive(message, kWaitSliceMs);
    if (result == static_cast<eIsoTpResults>(CAN_RX_TIMEOUT)) continue;
    if (result == N_OK) {
      const std::string line = formatIsoTpMessage(message);
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
      if (!loop) return 0;
      continue;
    }
    const std::string_view name = IsoTpResultName(result);
    // A CAN failure ends the command; a failed reception is told and, with -l, left behind.
    if (name.empty() || name.substr(0, 2) != "N_" || !loop) {
      checkIsoTp(result, "receiving on " + session.label());
    }
    std::fprintf(stderr, "velcan isotp recv: %.*s on %s\n", static_cast<int>(name.size()),
                 name.data(), session.label().c_str());
    std::fflush(stderr);
    status = 1;
  }
  return status;
}

std::vector<OptionSpec> recvOptions() {
  auto options = isoTpOptions(true);
  options.push_back({"loop", 'l', "", "go on receiving after the first message"});
  return options;
}

}  // namespace

const Command& isotpRecvCommand() {
  static const Command command{
      "isotp recv",
      "[options] NET",
      "receive ISO-TP messages",
      "Receives a message over ISO-TP (ISO 15765-2) on the identifier -d, answering with flow\n"
      "control on -s, and prints it as isotprecv does: each byte in upper-case hex followed by\n"
      "a space, one message a line. With -l it goes on until interrupted; a failed reception\n"
      "is told on stderr with its ISO-TP result (N_WRONG_SN ...) and makes the exit status 1.\n"
      "'velcan isotp recv: listening on NET' goes to stderr once the net is open.",
      recvOptions(),
      1,
      1,
      runRecv,
  };
  return command;
}

}  // namespace velcan
