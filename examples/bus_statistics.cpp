// bus_statistics: after some traffic, a monitoring channel reads its status and the bus load of
// the last window: how long it was, what the net carried in it and how busy the wire was.

#include <vel/VelAPI_Interface.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

using namespace Vel::VelAPI_Interface;
using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

namespace {

void check(eErrorCodesCanChannel status, const std::string& what) {
  if (status != CAN_SUCCESS) {
    throw std::runtime_error(what + " failed with status " + std::to_string(status));
  }
}

constexpr uint32_t kFrames = 50;

}  // namespace

int main() {
  try {
    CCanChannel sender;
    CCanChannel monitor;
    check(sender.CanOpen(VIRTUAL_DEVICE_1_CH1, KBITS500, ECHO_OFF, 500, 500, "sender"),
          "opening the sender");
    // The monitor's first load window starts when it opens.
    check(monitor.CanOpen(VIRTUAL_DEVICE_1_CH1, KBITS500, ECHO_OFF, 500, 500, "monitor"),
          "opening the monitor");

    CCMSG frame;
    frame.set_Id(0x1A0);
    frame.set_Len(8);
    for (uint32_t i = 0; i < kFrames; ++i) {
      frame.set_Data(0, static_cast<uint8_t>(i));  // a counter, so the frames differ
      check(sender.CanSend(frame), "sending frame " + std::to_string(i));
    }
    // Let the window run on a little, so the load is a share of a known stretch of time.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    CStatusData status;
    check(monitor.CanStatus(status), "reading the status");
    std::printf(
        "status: hardware 0x%04X firmware 0x%04X driver 0x%04X, baud code %d, "
        "error flag %u, bus-off count %u\n",
        status.get_HwRev(), status.get_FwRev(), status.get_DriverRevision(), status.get_Baud(),
        status.get_ErrorFlag(), status.get_BusOffCounter());

    CBusload load;
    check(monitor.CanGetBusloadExtended(load), "reading the bus load");
    std::printf(
        "bus load over %u us: %u standard frames with %u data bytes, "
        "%u extended frames, load %u.%02u %%\n",
        load.get_Intervall(), load.get_StandardFrameCounter(), load.get_StandardFrameByteCoutner(),
        load.get_ExtendedFrameCounter(), load.get_Load() / 100,
        load.get_Load() % 100);  // hundredths of a per cent

    const bool sawTraffic = load.get_StandardFrameCounter() == kFrames &&
                            load.get_StandardFrameByteCoutner() == kFrames * 8 &&
                            load.get_Load() > 0;
    std::printf("%s\n", sawTraffic ? "the bus load shows every frame sent"
                                   : "the bus load does not match the traffic sent");
    return sawTraffic ? 0 : 1;
  } catch (const char* reason) {
    std::fprintf(stderr, "bus_statistics: cannot load the driver VELDRV32.dll (%s)\n", reason);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bus_statistics: %s\n", error.what());
  }
  return 1;
}
