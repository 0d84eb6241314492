// filters: a receiving channel lets through only the frames its filter admits. First the
// identifier table (filter mode standard), then a J2534 range filter; each time the sender puts
// the same kind of mix on the bus and the program prints what passed.

#include <vel/VelAPI_Interface.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <string>

using namespace Vel::VelAPI_Interface;
using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

namespace {

void check(eErrorCodesCanChannel status, const std::string& what) {
  if (status != CAN_SUCCESS) {
    throw std::runtime_error(what + " failed with status " + std::to_string(status));
  }
}

std::string hex(uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, " 0x%03X", id);
  return text;
}

// Sends one empty standard frame per identifier, then reads until the receive time-out says
// nothing more is coming, and answers the identifiers that arrived.
std::string exchange(CCanChannel& sender, CCanChannel& receiver,
                     std::initializer_list<uint32_t> ids) {
  std::string sent;
  for (uint32_t id : ids) {
    CCMSG frame;
    frame.set_Id(id);
    check(sender.CanSend(frame), "sending" + hex(id));
    sent += hex(id);
  }
  std::string passed;
  for (;;) {
    CCMSG frame;
    const eErrorCodesCanChannel status = receiver.CanRead(frame);
    if (status == CAN_RX_TIMEOUT) break;  // the expected end: everything that passed is read
    check(status, "reading");
    passed += hex(frame.get_Id());
  }
  std::printf("  sent  %s\n  passed%s\n", sent.c_str(), passed.c_str());
  return passed;
}

}  // namespace

int main() {
  try {
    CCanChannel sender;
    CCanChannel receiver;
    // A short receive time-out: the receiver waits 100 ms for a frame that will not come.
    check(sender.CanOpen(VIRTUAL_DEVICE_1_CH1, KBITS500, ECHO_OFF, 500, 100, "sender"),
          "opening the sender");
    check(receiver.CanOpen(VIRTUAL_DEVICE_1_CH1, KBITS500, ECHO_OFF, 500, 100, "receiver"),
          "opening the receiver");

    // The identifier table: in standard mode only the standard identifiers it enables pass.
    std::printf("identifier table with 0x100 and 0x200 enabled\n");
    check(receiver.CanIdAdd(0x100), "enabling 0x100");
    check(receiver.CanIdAdd(0x200), "enabling 0x200");
    check(receiver.CanSetFilterMode(FILTER_MODE_STANDARD), "selecting the identifier table");
    const std::string byTable = exchange(sender, receiver, {0x100, 0x150, 0x200, 0x7FF});

    // A J2534 range: with an inclusive range, only identifiers from its first to its last pass.
    std::printf("J2534 inclusive range 0x300 to 0x3FF\n");
    check(receiver.CanSetFilterJ2534(J2534_MODE_INCL, 0x300, 0x3FF), "adding the range");
    check(receiver.CanSetFilterMode(FILTER_MODE_J2534), "selecting the J2534 ranges");
    const std::string byRange = exchange(sender, receiver, {0x2FF, 0x300, 0x37F, 0x3FF, 0x400});

    const bool asExpected = byTable == " 0x100 0x200" && byRange == " 0x300 0x37F 0x3FF";
    std::printf("%s\n", asExpected ? "filters passed exactly the expected frames"
                                   : "filters passed other frames than expected");
    return asExpected ? 0 : 1;
  } catch (const char* reason) {
    std::fprintf(stderr, "filters: cannot load the driver VELDRV32.dll (%s)\n", reason);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "filters: %s\n", error.what());
  }
  return 1;
}
