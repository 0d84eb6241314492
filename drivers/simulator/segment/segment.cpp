#include "segment/segment.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kit/status.h"
#include "parts/eeprom.h"
#include "parts/net_facts.h"
#include "platform/platform.h"
#include "segment/corrupt.h"
#include "segment/test_points.h"

namespace Vel::Sim {

namespace {

using Platform::ObjectDirectory;
using Platform::ProcessHold;
using Platform::SharedObject;

// How long an opener waits for a creator that is still setting the bus up.
constexpr uint64_t kCreatorGraceUs = 2'000'000;
constexpr uint64_t kPollUs = 1'000;

BusMemory* mapBus(const SharedObject& object) {
  return static_cast<BusMemory*>(object.map(sizeof(BusMemory)));
}

int32_t createBus(const ObjectDirectory& directory, const std::string& name, SharedObject& object,
                  bool pacing, Attachment& attachment) {
  BusMemory* bus = object.reserve(sizeof(BusMemory)) ? mapBus(object) : nullptr;
  if (bus == nullptr || !initializeBus(*bus, pacing)) {
    if (bus != nullptr) {
      SharedObject::unmap(bus, sizeof(BusMemory));
    }
    SharedObject::remove(directory, name);
    return CAN_NO_SHARED_MEMORY;
  }
  ProcessHold::keep(object, bus);
  attachment = {bus, true};
  return CAN_SUCCESS;
}

void waitForCreator() { Platform::sleepUntilMicros(Platform::monotonicMicros() + kPollUs); }

void reportLayout(const SharedObject& object, const std::string& found) {
  Platform::reportOnce(Platform::Problem::kLayout,
                       object.path() + " is " + found + ", not a bus of this simulator (layout " +
                           std::to_string(kBusLayoutVersion) + ", " +
                           std::to_string(sizeof(BusMemory)) +
                           " bytes): another build or word size made it; use another instance, "
                           "or remove it when no process uses it");
}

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
    waitForCreator();
  }
  if (*size != sizeof(BusMemory)) {
    reportLayout(object, std::to_string(*size) + " bytes");
    return CAN_NO_SHARED_MEMORY;
  }
  BusMemory* bus = mapBus(object);
  if (bus == nullptr) {
    return CAN_NO_SHARED_MEMORY;
  }
  while (bus->header.ready.load(std::memory_order_acquire) == 0 &&
         Platform::monotonicMicros() < giveUpAt) {
    waitForCreator();
  }
  if (bus->header.ready.load(std::memory_order_acquire) == 0 || bus->header.magic != kBusMagic ||
      bus->header.layoutVersion != kBusLayoutVersion ||
      bus->header.layoutSize != sizeof(BusMemory)) {
    if (bus->header.ready.load(std::memory_order_acquire) != 0) {
      reportLayout(object, "of layout " + std::to_string(bus->header.layoutVersion));
    }
    SharedObject::unmap(bus, sizeof(BusMemory));
    return CAN_NO_SHARED_MEMORY;
  }
  ProcessHold::keep(object, bus);
  attachment = {bus, false};
  return CAN_SUCCESS;
}

}  // namespace

std::optional<std::string> busNameFor(std::string_view instance) {
  if (instance.empty() || instance.size() > kMaxInstanceLength ||
      instance.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string name;
  for (const char c : instance) {
    if (c == '%') {
      name += "%%";
    } else if (c == '.') {
      name += "%d";
    } else {
      name += c;
    }
  }
  return name;
}

int32_t attachBus(const ObjectDirectory& directory, const std::string& name, bool pacing,
                  Attachment& attachment) {
  {
    SharedObject created;
    switch (SharedObject::create(directory, name, created)) {
      case SharedObject::Result::kOk:
        return createBus(directory, name, created, pacing, attachment);
      case SharedObject::Result::kExists:
        break;
      case SharedObject::Result::kDenied:
      case SharedObject::Result::kFailed:
        return CAN_NO_SHARED_MEMORY;
    }
  }
  SharedObject existing;
  if (SharedObject::open(directory, name, Platform::Access::kReadWrite, existing) !=
      SharedObject::Result::kOk) {
    return CAN_NO_SHARED_MEMORY;
  }
  return openExistingBus(existing, attachment);
}

void detachBus(BusMemory* bus) {
  ProcessHold::drop(bus);
  SharedObject::unmap(bus, sizeof(BusMemory));
}

ProcessHold* holdOf(const BusMemory& bus) { return ProcessHold::of(&bus); }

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
    net.busNets = uint64_t{1} << i;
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
  const uint64_t epoch = readOnce(bus.header.epochUs);
  if (epoch > now) {
    throw BusCorrupt{"the time the bus was created"};
  }
  return now - epoch;
}

namespace {

std::atomic<BusMemory*> attached{nullptr};
std::atomic<bool> running{false};
std::mutex attachMutex;
std::string attachedName;
std::optional<ObjectDirectory> attachedDirectory;

// A simulated bus keeps to its nets' bit rates unless the creator asks for an unpaced one,
// as throughput tests and benchmarks do: only "0" turns pacing off.
bool pacingRequested() {
  const char* pacing = std::getenv("VELSIM_PACING");
  return pacing == nullptr || std::strcmp(pacing, "0") != 0;
}

std::string_view instanceName() {
  const char* instance = std::getenv("VELSIM_INSTANCE");
  return instance == nullptr || *instance == '\0' ? kDefaultInstance : instance;
}

std::optional<ObjectDirectory> objectDirectory() {
  const char* chosen = std::getenv("VELSIM_DIR");
  return chosen == nullptr || *chosen == '\0' ? ObjectDirectory::ofCurrentUser()
                                              : ObjectDirectory::at(chosen);
}

}  // namespace

int32_t processBus(BusMemory*& bus, bool* createdNow) {
  if (createdNow != nullptr) {
    *createdNow = false;
  }
  bus = attached.load(std::memory_order_acquire);
  if (bus != nullptr) {
    return CAN_SUCCESS;
  }
  const std::lock_guard<std::mutex> guard(attachMutex);
  bus = attached.load(std::memory_order_acquire);
  if (bus != nullptr) {
    return CAN_SUCCESS;
  }
  const std::string_view instance = instanceName();
  const std::optional<std::string> name = busNameFor(instance);
  if (!name) {
    Platform::reportOnce(Platform::Problem::kInstanceName,
                         "VELSIM_INSTANCE \"" + std::string(instance) +
                             "\" names no bus: it needs 1 to " +
                             std::to_string(kMaxInstanceLength) + " characters and no '/'");
    return CAN_NO_SHARED_MEMORY;
  }
  std::optional<ObjectDirectory> directory = objectDirectory();
  if (!directory) {
    return CAN_NO_SHARED_MEMORY;
  }
  Attachment attachment;
  const int32_t status = attachBus(*directory, *name, pacingRequested(), attachment);
  if (status != CAN_SUCCESS) {
    return status;
  }
  attachedName = *name;
  attachedDirectory = std::move(directory);
  bus = attachment.bus;
  running.store(true, std::memory_order_release);
  attached.store(bus, std::memory_order_release);
  if (createdNow != nullptr) {
    *createdNow = attachment.created;
  }
  return CAN_SUCCESS;
}

std::string processBusName() {
  const std::lock_guard<std::mutex> guard(attachMutex);
  return attachedName;
}

const ObjectDirectory* processBusDirectory() {
  const std::lock_guard<std::mutex> guard(attachMutex);
  return attachedDirectory ? &*attachedDirectory : nullptr;
}

bool apiRunning() { return running.load(std::memory_order_acquire); }

void setApiRunning(bool value) { running.store(value, std::memory_order_release); }

BusLock::BusLock(BusMemory& bus, BusRepair repair) : bus_(bus), repair_(repair) {
  status_ = relock();
}

BusLock::~BusLock() { unlock(); }

void BusLock::unlock() {
  if (held_) {
    held_ = false;
    Platform::unlock(bus_.header.lock);
  }
}

int32_t BusLock::relock() {
  if (held_) {
    return CAN_SUCCESS;
  }
  const Platform::LockResult result = Platform::lock(bus_.header.lock, busLockPatience());
  if (result == Platform::LockResult::kFailed) {
    reportLockHeld();
    status_ = CAN_GET_MUTEX_FAILED;
    return status_;
  }
  if (result == Platform::LockResult::kDamaged) {
    status_ = answerCorrupt(bus_, BusCorrupt{"its lock"});
    return status_;
  }
  held_ = true;
  status_ = CAN_SUCCESS;
  if (result == Platform::LockResult::kOwnerDied || readOnce(bus_.header.repairPending) != 0) {
    // A repairer that dies here leaves the lock to the next locker, which repairs anew: the
    // lock is marked consistent only once the repair is done.
    try {
      repair_(bus_);
    } catch (const BusCorrupt& found) {
      status_ = answerCorrupt(bus_, found);
    }
    if (result == Platform::LockResult::kOwnerDied) {
      Platform::markConsistent(bus_.header.lock);
    }
    if (status_ != CAN_SUCCESS) {
      unlock();
      return status_;
    }
    bus_.header.repairPending = 0;
    ++bus_.header.repairs;
  }
  testPoint(TestPoint::kLockTaken);
  return status_;
}

void WakeList::wake(BusMemory& bus) const {
  // Every call that touches the bus ends here, mostly with one net or none to wake.
  for (uint64_t rest = nets_; rest != 0; rest &= rest - 1) {
    NetState& net = bus.nets[std::countr_zero(rest)];
    if (net.waiters.load(std::memory_order_acquire) > 0) {
      Platform::wakeAllWaiters(net.wakeWord);
    }
  }
}

}  // namespace Vel::Sim
