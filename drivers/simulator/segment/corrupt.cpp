#include "segment/corrupt.h"

#include <string>

#include "platform/platform.h"
#include "segment/segment.h"

namespace Vel::Sim {

namespace {

// "the bus <file> <what>; to start afresh, ... rm <file>": the file is the one to remove.
void report(Platform::Problem problem, const std::string& what) {
  const Platform::ObjectDirectory* directory = processBusDirectory();
  const std::string name = processBusName();
  if (directory == nullptr || name.empty()) {
    Platform::reportOnce(problem, "the bus in use " + what +
                                      "; to start afresh, end every process that uses it and "
                                      "remove it");
    return;
  }
  const std::string file = directory->pathOf(name);
  Platform::reportOnce(problem, "the bus " + file + " " + what +
                                    "; to start afresh, end every process that uses it and run: " +
                                    Platform::removalCommand(file));
}

}  // namespace

void reportLockHeld() {
  report(Platform::Problem::kBusLockHeld,
         "has been locked by a live process that does not let go (a stopped one?)");
}

int32_t answerCorrupt(BusMemory& bus, const BusCorrupt& found) {
  bus.header.repairPending = 1;
  report(Platform::Problem::kCorruptBus, std::string("is corrupt (") + found.what + ")");
  return kBusCorrupt;
}

}  // namespace Vel::Sim
