#include "bus_memory.h"

#include "kit/status.h"
#include "platform/platform.h"

namespace Vel::Sim {

namespace {

using Platform::SharedObject;

// How long an opener waits for a creator that is still setting the bus up.
constexpr uint64_t kCreatorGraceUs = 2'000'000;
constexpr uint64_t kPollUs = 1'000;

BusMemory* mapBus(const SharedObject& object) {
  return static_cast<BusMemory*>(object.map(sizeof(BusMemory)));
}

int32_t createBus(const std::string& name, SharedObject& object, bool pacing,
                  Attachment& attachment) {
  BusMemory* bus = object.resize(sizeof(BusMemory)) ? mapBus(object) : nullptr;
  if (bus == nullptr || !initializeBus(*bus, pacing)) {
    if (bus != nullptr) {
      SharedObject::unmap(bus, sizeof(BusMemory));
    }
    SharedObject::remove(name);
    return CAN_NO_SHARED_MEMORY;
  }
  attachment = {bus, true};
  return CAN_SUCCESS;
}

void pause() { Platform::sleepUntilMicros(Platform::monotonicMicros() + kPollUs); }

// A creator makes the object, then sizes it, then fills it: wait for each step in turn.
int32_t openExistingBus(const SharedObject& object, Attachment& attachment) {
  const uint64_t giveUpAt = Platform::monotonicMicros() + kCreatorGraceUs;
  std::optional<uint64_t> size;
  for (;;) {
    size = object.trustedSize();
    if (!size) {
      return CAN_NO_SHARED_MEMORY;
    }
    if (*size != 0 || Platform::monotonicMicros() >= giveUpAt) {
      break;
    }
    pause();
  }
  if (*size != sizeof(BusMemory)) {
    return CAN_NO_SHARED_MEMORY;
  }
  BusMemory* bus = mapBus(object);
  if (bus == nullptr) {
    return CAN_NO_SHARED_MEMORY;
  }
  while (bus->header.ready.load(std::memory_order_acquire) == 0 &&
         Platform::monotonicMicros() < giveUpAt) {
    pause();
  }
  if (bus->header.ready.load(std::memory_order_acquire) == 0 || bus->header.magic != kBusMagic ||
      bus->header.layoutVersion != kBusLayoutVersion ||
      bus->header.layoutSize != sizeof(BusMemory)) {
    SharedObject::unmap(bus, sizeof(BusMemory));
    return CAN_NO_SHARED_MEMORY;
  }
  attachment = {bus, false};
  return CAN_SUCCESS;
}

}  // namespace

std::optional<std::string> busNameFor(std::string_view instance) {
  if (instance.empty() || instance.size() > kMaxInstanceLength ||
      instance.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  return "/velsim-" + Platform::userTag() + "-" + std::string(instance);
}

int32_t attachBus(const std::string& name, bool pacing, Attachment& attachment) {
  {
    SharedObject created;
    switch (SharedObject::create(name, created)) {
      case SharedObject::Result::kOk:
        return createBus(name, created, pacing, attachment);
      case SharedObject::Result::kExists:
        break;
      case SharedObject::Result::kDenied:
      case SharedObject::Result::kFailed:
        return CAN_NO_SHARED_MEMORY;
    }
  }
  SharedObject existing;
  if (SharedObject::open(name, Platform::Access::kReadWrite, existing) !=
      SharedObject::Result::kOk) {
    return CAN_NO_SHARED_MEMORY;
  }
  return openExistingBus(existing, attachment);
}

}  // namespace Vel::Sim
