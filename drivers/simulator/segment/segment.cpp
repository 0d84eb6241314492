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

void waitForCreator() { Platform::sleepUntilMicros(Platform::monotonicMicros() + kPollUs); }

void reportLayout(const SharedObject& object, const std::string& found) {
  Platform::reportOnce(Platform::Problem::kLayout,
                       object.path() + " is " + found + ", not a bus of this simulator (layout " +
                           std::to_string(kBusLayoutVersion) + ", " +
                           std::to_string(sizeof(BusMemory)) +
                           " bytes): another build or word size made it; use another instance, "
                           "or remove it when no process uses it");
}

enum class Found { kAttached, kHalfMade, kRefused };

// A bus is published whole (see makeBus), so one found without its size or never marked ready
// was left so by a creator that died, or is being made by a simulator that makes its buses in
// place: that one is given the grace of a creator first.
Found openExistingBus(const SharedObject& object, Attachment& attachment) {
  const uint64_t giveUpAt = Platform::monotonicMicros() + kCreatorGraceUs;
  std::optional<uint64_t> size;
  for (;;) {
    size = object.trustedSize();
    if (!size) {
      return Found::kRefused;
    }
    if (*size != 0 || Platform::monotonicMicros() >= giveUpAt) {
      break;
    }
    waitForCreator();
  }
  if (*size == 0) {
    return Found::kHalfMade;
  }
  if (*size != sizeof(BusMemory)) {
    reportLayout(object, std::to_string(*size) + " bytes");
    return Found::kRefused;
  }
  BusMemory* bus = mapBus(object);
  if (bus == nullptr) {
    return Found::kRefused;
  }
  while (bus->header.ready.load(std::memory_order_acquire) == 0 &&
         Platform::monotonicMicros() < giveUpAt) {
    waitForCreator();
  }
  if (bus->header.ready.load(std::memory_order_acquire) == 0) {
    SharedObject::unmap(bus, sizeof(BusMemory));
    return Found::kHalfMade;
  }
  if (bus->header.magic != kBusMagic || bus->header.layoutVersion != kBusLayoutVersion ||
      bus->header.layoutSize != sizeof(BusMemory)) {
    reportLayout(object, "of layout " + std::to_string(bus->header.layoutVersion));
    SharedObject::unmap(bus, sizeof(BusMemory));
    return Found::kRefused;
  }
  ProcessHold::keep(object, bus);
  attachment = {bus, false};
  return Found::kAttached;
}

enum class Made { kAttached, kLost, kFailed };

// A bus made and set up before any other process can find it, then given its name, or put in
// place of `stale`, a bus found half made: a creator that dies on the way leaves nothing.
// kLost when another process placed a bus first, which the caller then opens.
Made makeBus(const ObjectDirectory& directory, const std::string& name, bool pacing,
             const SharedObject* stale, Attachment& attachment) {
  SharedObject object;
  switch (SharedObject::createUnpublished(directory, name, object)) {
    case SharedObject::Result::kOk:
      break;
    case SharedObject::Result::kExists:
      return Made::kLost;
    case SharedObject::Result::kDenied:
    case SharedObject::Result::kNotFound:
    case SharedObject::Result::kFailed:
      return Made::kFailed;
  }
  BusMemory* bus = object.reserve(sizeof(BusMemory)) ? mapBus(object) : nullptr;
  if (bus == nullptr || !initializeBus(*bus, pacing)) {
    if (bus != nullptr) {
      SharedObject::unmap(bus, sizeof(BusMemory));
    }
    if (!object.unpublished()) {
      SharedObject::remove(directory, name);
    }
    return Made::kFailed;
  }
  const SharedObject::Result placed =
      stale != nullptr ? object.replace(directory, name, *stale) : object.publish(directory, name);
  if (placed != SharedObject::Result::kOk) {
    SharedObject::unmap(bus, sizeof(BusMemory));
    if (placed == SharedObject::Result::kDenied) {
      Platform::reportOnce(Platform::Problem::kHalfMadeBus,
                           stale->path() +
                               " is half made, yet a process holds it: use another instance, "
                               "or remove it when no process uses it");
    }
    return placed == SharedObject::Result::kExists ? Made::kLost : Made::kFailed;
  }
  if (stale != nullptr) {
    Platform::reportOnce(Platform::Problem::kHalfMadeBus,
                         object.path() + " was left half made by a creator that died: made afresh");
  }
  ProcessHold::keep(object, bus);
  attachment = {bus, true};
  return Made::kAttached;
}

// Each round that another process's bus overtakes ends in that bus, found or half made; a
// few rounds only guard against the odd.
constexpr int kAttachRounds = 8;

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
  for (int round = 0; round < kAttachRounds; ++round) {
    SharedObject existing;
    Made made = Made::kFailed;
    switch (SharedObject::open(directory, name, Platform::Access::kReadWrite, existing)) {
      case SharedObject::Result::kOk:
        switch (openExistingBus(existing, attachment)) {
          case Found::kAttached:
            return CAN_SUCCESS;
          case Found::kRefused:
            return CAN_NO_SHARED_MEMORY;
          case Found::kHalfMade:
            made = makeBus(directory, name, pacing, &existing, attachment);
            break;
        }
        break;
      case SharedObject::Result::kNotFound:
        made = makeBus(directory, name, pacing, nullptr, attachment);
        break;
      case SharedObject::Result::kExists:
      case SharedObject::Result::kDenied:
      case SharedObject::Result::kFailed:
        return CAN_NO_SHARED_MEMORY;
    }
    if (made != Made::kLost) {
      return made == Made::kAttached ? CAN_SUCCESS : CAN_NO_SHARED_MEMORY;
    }
  }
  return CAN_NO_SHARED_MEMORY;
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
  for (const std::string& other : directory->othersHolding(*name)) {
    std::string text = "the instance \"";
    text += instance;
    text += "\" has a bus at " + directory->pathOf(*name);
    text += " and another in use at " + other;
    text += ": programs on one do not hear those on the other; end them all, then remove ";
    text += other;
    Platform::reportOnce(Platform::Problem::kSplitBus, text);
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
