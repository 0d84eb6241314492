#include "bus_layout.h"
#include "clock.h"

namespace Vel::Sim {

namespace {

constexpr uint16_t kFactoryFirmware = 0x0100;

bool initializeMutex(pthread_mutex_t& mutex) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) {
    return false;
  }
  const bool ok = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
                  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                  pthread_mutex_init(&mutex, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return ok;
}

}  // namespace

bool initializeBus(BusMemory& bus, bool pacing) {
  if (!initializeMutex(bus.header.mutex)) {
    return false;
  }
  bus.header.magic = kBusMagic;
  bus.header.layoutVersion = kBusLayoutVersion;
  bus.header.layoutSize = sizeof(BusMemory);
  bus.header.pacing = pacing ? 1 : 0;
  bus.header.epochUs = monotonicMicros();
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
  const uint64_t now = monotonicMicros();
  return now > bus.header.epochUs ? now - bus.header.epochUs : 0;
}

}  // namespace Vel::Sim
