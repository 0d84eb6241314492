#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "segment/bus_layout.h"

// The shared segment: where the bus lives, how a process gets at it, and how a call holds it.
//
// The bus of an instance is a shared-memory object in the user's object directory (see
// Platform::ObjectDirectory), created owner-only by the first process that needs it. There is
// no daemon; the object stays until it is removed.
namespace Vel::Sim {

inline constexpr size_t kMaxInstanceLength = 64;
inline constexpr const char* kDefaultInstance = "default";

// The object name of an instance's bus; nothing for a name that is empty, too long or holds
// '/'. It is the instance's name with '%' written "%%" and '.' written "%d", so that no bus
// object's name holds a '.': memory that an application names, "<bus object>.<name>", then
// never names a bus, nor the memory of another instance.
std::optional<std::string> busNameFor(std::string_view instance);

struct Attachment {
  BusMemory* bus = nullptr;
  bool created = false;
};

// Opens the bus `name` in `directory`, creating it if need be; pacing applies only to a bus
// created here. The process holds the bus's object until detachBus, and with it the marks of
// its handles. CAN_NO_SHARED_MEMORY (the reason reported) when the object cannot be made or
// opened, has no room, belongs to someone else, is open to others, or was laid out by an
// incompatible simulator.
int32_t attachBus(const Platform::ObjectDirectory& directory, const std::string& name, bool pacing,
                  Attachment& attachment);
// Unmaps a bus that attachBus gave and lets go of its object.
void detachBus(BusMemory* bus);

// This process's hold on the object of a bus it attached, which carries the marks of its
// handles (see HandleSlot); null for memory that attachBus did not give.
Platform::ProcessHold* holdOf(const BusMemory& bus);

// Fills a zeroed bus and sets its lock up; the bus time starts now. Returns false when the
// lock cannot be set up.
bool initializeBus(BusMemory& bus, bool pacing);

// Microseconds since the bus was created; BusCorrupt for a bus created later than now, on the
// clock that every process of the machine shares.
uint64_t busNow(const BusMemory& bus);

// The bus this process works on, attached on first use and kept for the life of the process
// (handles of other threads may be in use at any time, so it is never unmapped). The instance
// comes from VELSIM_INSTANCE (default "default"), the directory from VELSIM_DIR (default the
// user's own, Platform::ObjectDirectory::ofCurrentUser). Its nets are paced at their bit rates
// unless VELSIM_PACING=0 is in the environment of the process that creates the bus. createdNow is
// set when this very call created the bus.
int32_t processBus(BusMemory*& bus, bool* createdNow = nullptr);

// The object name of the process's bus; empty before it is attached.
std::string processBusName();
// The directory of the process's bus; null before it is attached.
const Platform::ObjectDirectory* processBusDirectory();

// Whether the driver counts as running in this process: from the first use of the bus, or
// _startApi, until _stopApi.
bool apiRunning();
void setApiRunning(bool running);

// Mends what a dead holder of the bus lock may have left half done, or what a corrupt value
// spoilt; it runs with the lock held and may throw BusCorrupt. The modules above the segment
// know what the bus's records mean, so they supply it.
using BusRepair = void (*)(BusMemory& bus);

// Holds the bus lock for a scope. A process that died holding it leaves it to the next locker,
// which runs `repair` before going on; so does a call that met a corrupt value. status() is
// CAN_GET_MUTEX_FAILED when a live process keeps the lock beyond the platform's patience, and
// kBusCorrupt when the repair itself meets a corrupt value.
class BusLock {
 public:
  BusLock(BusMemory& bus, BusRepair repair);
  ~BusLock();
  BusLock(const BusLock&) = delete;
  BusLock& operator=(const BusLock&) = delete;

  int32_t status() const { return status_; }
  // For waiting: give the bus up and take it again.
  void unlock();
  int32_t relock();

 private:
  BusMemory& bus_;
  BusRepair repair_;
  bool held_ = false;
  int32_t status_ = 0;
};

// The nets whose waiters are to be woken once the bus lock is given up, so that woken threads
// do not run straight into the lock that their waker still holds.
class WakeList {
 public:
  void add(int netIndex) { nets_ |= uint64_t{1} << netIndex; }
  // Wakes the waiters of every net added; call without the bus lock.
  void wake(BusMemory& bus) const;

 private:
  static_assert(kNetCount <= 64);
  uint64_t nets_ = 0;
};

}  // namespace Vel::Sim
