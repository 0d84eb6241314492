// send_receive: two channels on one virtual net. The sender puts a batch of frames on the bus
// with one call, the receiver reads them back one by one and prints them.

#include <vel/VelAPI_Interface.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

using namespace Vel::VelAPI_Interface;
using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

namespace {

// Every call answers with a status; stop at the first one that is not success. Throwing lets
// the channels' destructors close their handles on the way out.
void check(eErrorCodesCanChannel status, const std::string& what) {
  if (status != CAN_SUCCESS) {
    throw std::runtime_error(what + " failed with status " + std::to_string(status));
  }
}

CCMSG makeFrame(uint32_t id, uint8_t length, uint8_t firstByte) {
  CCMSG frame;
  frame.set_Id(id);
  frame.set_Len(length);
  for (uint8_t i = 0; i < length; ++i) {
    frame.set_Data(i, static_cast<uint8_t>(firstByte + i));
  }
  return frame;
}

bool sameFrame(const CCMSG& a, const CCMSG& b) {
  bool same = a.get_Id() == b.get_Id() && a.get_Len() == b.get_Len();
  for (uint16_t i = 0; same && i < a.get_Len(); ++i) same = a.get_Data(i) == b.get_Data(i);
  return same;
}

}  // namespace

int main() {
  try {
    CCanChannel sender;  // loads VELDRV32.dll; throws char* when no driver can be loaded
    CCanChannel receiver;
    // Time-outs in milliseconds (transmit, receive). Echo off: the sender does not read its own
    // frames back. A channel receives only what is sent after it opened.
    check(sender.CanOpen(VIRTUAL_DEVICE_1_CH1, KBITS500, ECHO_OFF, 500, 500, "sender"),
          "opening the sender");
    check(receiver.CanOpen(VIRTUAL_DEVICE_1_CH1, KBITS500, ECHO_OFF, 500, 500, "receiver"),
          "opening the receiver");

    const std::array<CCMSG, 4> batch{makeFrame(0x100, 2, 0x10), makeFrame(0x101, 8, 0x20),
                                     makeFrame(0x102, 0, 0x00), makeFrame(0x7FF, 3, 0xA0)};
    // The count says how many leading elements of the array go out.
    auto count = static_cast<uint32_t>(batch.size());
    check(sender.CanSend(batch, count), "sending the batch");
    std::printf("sent %u frames\n", count);

    unsigned matching = 0;
    for (const CCMSG& expected : batch) {
      CCMSG frame;
      check(receiver.CanRead(frame), "reading a frame");  // waits up to the receive time-out
      std::printf("received id 0x%03X len %u data", frame.get_Id(), frame.get_Len());
      for (uint16_t i = 0; i < frame.get_Len(); ++i) std::printf(" %02X", frame.get_Data(i));
      std::printf("\n");
      if (sameFrame(frame, expected)) ++matching;
    }
    std::printf("received %u of %zu frames unchanged and in order\n", matching, batch.size());
    return matching == batch.size() ? 0 : 1;
  } catch (const char* reason) {
    std::fprintf(stderr, "send_receive: cannot load the driver VELDRV32.dll (%s)\n", reason);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "send_receive: %s\n", error.what());
  }
  return 1;
}
