#pragma once

#include <atomic>
#include <cstdint>

#include "abi/baud_table.h"
#include "abi/net_table.h"
#include "kit/busload.h"
#include "kit/counters.h"
#include "kit/filters.h"
#include "kit/receive_loop.h"
#include "parts/eeprom.h"
#include "parts/level_hist.h"
#include "parts/ring.h"
#include "parts/slot_id.h"
#include "platform/platform.h"

// The bus as it lies in shared memory, the same in every process that opens it. Times called
// bus time are microseconds since the bus was created (its epoch, on the platform's monotonic
// clock). All fields are guarded by the header's lock, except the two wake words of a net,
// which waiters watch without it. The lock is the platform's SharedLock, sized for every
// platform, so no system type shapes the layout. Any process of the user can write all of it,
// so nothing read from it is trusted as an index or a bound (parts/checked_read.h).
namespace Vel::Sim {

inline constexpr uint32_t kBusMagic = 0x42534C56;
inline constexpr uint32_t kBusLayoutVersion = 9;
// Every device and net of the binary interface's table, every net at its place there.
inline constexpr int kDeviceCount = static_cast<int>(Abi::kDevices.size());
inline constexpr int kNetCount = static_cast<int>(Abi::kNets.size());
inline constexpr int kBaudCodeCount = static_cast<int>(Abi::kBaudrates.size());

enum SlotState : uint32_t { kSlotFree = 0, kSlotOpen = 1 };

// An open slot belongs to the process whose token it holds (Platform::processToken), and that
// process lives as long as it holds the slot's mark (mark = slot index) on the bus's object:
// neither rests on a process id, which another PID namespace reads differently and which is
// reused.
struct HandleSlot {
  uint32_t state;
  uint16_t generation;
  uint16_t reserved;
  uint64_t owner;
  int32_t netIndex;
  uint64_t openOrder;  // ownership passes to the handle opened earliest
  int32_t echo;
  int32_t baud;         // the rate this handle sends and receives at
  int32_t rxTimeoutMs;  // negative: no limit
  int32_t txTimeoutMs;  // negative: no limit
  int32_t txDelayUs;
  int32_t filteredLoadMode;  // e_filteredBusload
  uint32_t fdMode;           // non-zero: FD frames are sent and received (0 at every opening)
  uint64_t nextTxUs;         // the transmit delay keeps the next frame from starting earlier
  uint64_t lastRxUs;         // last frame delivered, or the opening
  ReadCursor cursor;
  Kit::ReadBreaks reads;  // canRead calls of this handle that wait, and the breaks that end them
  Kit::LoadWindow loadWindow;
  Kit::LoadTotals filteredTotals;
  Kit::LoadWindow filteredWindow;
  Kit::FilterState filters;
};

static_assert(kNetCount <= 64, "a set of nets is one 64-bit word");

struct NetState {
  int32_t baud;  // the rate last set on the net
  SlotId owner;
  // The nets on this net's bus, bit i for the net of index i, the net's own bit included. Joining
  // and parting write one net's set at a time, in an order that leaves the sets, taken as links
  // between nets, joined as before or as after wherever the writer stops (nets.h).
  uint64_t busNets;
  uint32_t openHandles;
  uint32_t openAtRate[kBaudCodeCount];
  uint32_t filteredLoadHandles;
  uint64_t busFreeUs;    // pacing: when the wire is free again
  uint32_t dataBitRate;  // of FD frames with BRS, bit/s; 0: never set, the default (nets.h)
  Kit::NetCounters counters;
  Kit::LoadTotals load;
  LevelStats levels;
  std::atomic<uint32_t> wakeWord;  // bumped on every change that a waiter may wait for
  std::atomic<uint32_t> waiters;   // may overcount after a waiter was killed; that costs a wake
  Ring ring;
};

// A device's firmware revision until it is flashed.
inline constexpr uint16_t kFactoryFirmware = 0x0100;

struct DeviceState {
  uint16_t firmwareRevision;
  EepromState eeprom;
};

struct BusHeader {
  uint32_t magic;
  uint32_t layoutVersion;
  uint64_t layoutSize;
  std::atomic<uint32_t> ready;  // set last by the creator
  uint32_t pacing;
  uint64_t epochUs;
  uint64_t openOrderCounter;
  uint32_t repairPending;  // a call found a value no simulator writes: the next locker repairs
  uint32_t repairs;        // how often a locker repaired the bus, after a death or such a value
  Platform::SharedLock lock;
};

struct BusMemory {
  BusHeader header;
  DeviceState devices[kDeviceCount];
  HandleSlot slots[kMaxHandles];
  NetState nets[kNetCount];
};

// The identity of the opening that holds slot `index` now.
inline SlotId slotId(const BusMemory& bus, int index) {
  return {static_cast<uint16_t>(index + 1), bus.slots[index].generation};
}

}  // namespace Vel::Sim
