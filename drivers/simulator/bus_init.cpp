#include "bus_layout.h"
#include "net_ops.h"

namespace Vel::Sim {

namespace {

constexpr uint16_t kFactoryFirmware = 0x0100;

}  // namespace

bool initializeBus(BusMemory& bus, bool pacing) {
  if (!Platform::initializeLock(bus.header.lock)) {
    return false;
  }
  bus.header.magic = kBusMagic;
  bus.header.layoutVersion = kBusLayoutVersion;
  bus.header.layoutSize = sizeof(BusMemory);
  bus.header.pacing = pacing ? 1 : 0;
  bus.header.epochUs = Platform::monotonicMicros();
  for (int i = 0; i < kNetCount; ++i) {
    NetState& net = bus.nets[i];
    net.baud = defaultBaud(isKLineNet(i));
    net.groupNext = i;
  }
  for (DeviceState& device : bus.devices) {
    device.firmwareRevision = kFactoryFirmware;
    eraseEeprom(device.eeprom);
  }
  bus.header.ready.store(1, std::memory_order_release);
  return true;
}

uint64_t busNow(const BusMemory& bus) {
  const uint64_t now = Platform::monotonicMicros();
  return now > bus.header.epochUs ? now - bus.header.epochUs : 0;
}

}  // namespace Vel::Sim
