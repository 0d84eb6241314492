// Stray writes over a live bus, as any process of the user could make them: random bytes and
// hostile values over the header, the devices, the handle slots, the nets and the rings, while
// other processes work on it. Each of them answers every call, with kBusCorrupt where it met a
// corrupt value, or goes on; none crashes or hangs.
//   VELSIM_CORRUPTION_RUNS  how many writes, each on a bus of its own (default 400)
//   VELSIM_STORM_SEED       another choice of writes (default 4242)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "crew.h"
#include "export_calls.h"
#include "handles/handle_call.h"
#include "nets/nets.h"
#include "segment/corrupt.h"
#include "segment/segment.h"
#include "segment/test_points.h"
#include "shared_test_bus.h"

namespace Vel::Sim {
namespace {

using namespace Calls;
using Clock = std::chrono::steady_clock;

constexpr int32_t kWorkerNets[] = {27, 30, 33, 36};
constexpr int kWorkers = static_cast<int>(std::size(kWorkerNets));
constexpr auto kTimeLimit = std::chrono::seconds(3);
// A lock that nobody lets go is given up on after this, well within the time limit.
constexpr uint64_t kLockPatienceUs = 300'000;

struct WorkerTally {
  std::atomic<uint64_t> beats;  // rounds of calls done
  std::atomic<uint64_t> corrupt;
  std::atomic<uint64_t> refused;  // CAN_GET_MUTEX_FAILED
  std::atomic<uint64_t> handlesLost;
};

struct Board {
  std::atomic<int> stop;
  WorkerTally workers[kWorkers];
};

Board* board = nullptr;

// --- A worker: two handles on its net and a round of every kind of call, again and again

struct Pair {
  int32_t net;
  void* a = nullptr;
  void* b = nullptr;
};

bool reopen(Pair& pair) {
  canClose(pair.a);
  canClose(pair.b);
  pair.a = open(pair.net, 0, 20);
  pair.b = open(pair.net, 0, 20);
  return pair.a != nullptr && pair.b != nullptr;
}

int worker(int k) {
  const int devNull = ::open("/dev/null", O_WRONLY);
  dup2(devNull, STDERR_FILENO);  // the once-per-process message is tested elsewhere
  std::mt19937 random(static_cast<uint32_t>(getpid()));
  WorkerTally& tally = board->workers[k];
  Pair pair{kWorkerNets[k]};
  while (!reopen(pair)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (board->stop.load() != 0) {
      return 0;
    }
  }
  bool lost = false;
  auto note = [&](int32_t status) {
    if (status == kBusCorrupt) {
      tally.corrupt.fetch_add(1);
    } else if (status == CAN_GET_MUTEX_FAILED) {
      tally.refused.fetch_add(1);
    } else if (status == CAN_INVALID_HANDLE) {
      lost = true;
    }
  };
  const int32_t otherNet = kWorkerNets[(k + 1) % kWorkers];
  while (board->stop.load() == 0) {
    const st_canmsg frames[3] = {frame(0x10, {1, 2}), frame(0x11), frame(0x12, {3})};
    st_canmsg got[8];
    uint32_t key = 0;
    uint8_t bytes[8] = {};
    st_can_status status{};
    st_counterdata2 counters{};
    st_busload load{};
    stCanLevelHist histogram{};
    T_DeviceList devices[kDeviceCount];
    uint32_t timer = 0;
    int64_t counter = 0;
    int32_t count = 3;
    note(canSend(pair.a, frames, &count));
    // Time-outs are set before each wait: a stray write may have made one unlimited.
    note(canSetTimeout(pair.b, e_TIMEOUT_TYPE_RX, 20));
    count = 8;
    note(canRead(pair.b, got, &count));
    count = 8;
    note(canReadNoWait(pair.b, got, &count));
    note(canSetTxTimeout(pair.a, 20));
    count = 1;
    note(canConfirmedTransmit(pair.a, frames, &count));
    note(canStatus(pair.a, &status));
    note(canGetCounterExtended(pair.a, &counters));
    note(canGetBusloadExtended(pair.a, &load));
    note(canGetCanLevelHist(pair.a, static_cast<uint8_t>(random() % 2), &histogram));
    note(canGetSyncTimer(pair.a, &timer, &counter));
    note(canSetFilterJ2534(pair.b, e_J2534_MODE_INCL, 0, 0x7FF));
    note(canDeleteFilterJ2534(pair.b));
    note(canIdAdd(pair.b, 5));
    note(canIdDelete(pair.b, 5));
    note(canGetEepromAccess(pair.a, static_cast<uint32_t>(random() % 4), &key));
    note(canWriteEeprom(pair.a, 0, 8, bytes));
    note(canReadEeprom(pair.a, 0, 8, bytes));
    note(canCloseEepromAccess(pair.a));
    note(canSetBaudrateForce(pair.a, 2));
    note(canSetBaudrateForce(pair.b, 2));
    note(canIsNetOwner(pair.a));
    note(canSetOwner(pair.net, pair.b));
    note(canSetTxDelay(pair.a, random() % 4 == 0 ? 50 : 0));
    note(canSetVirtual(pair.net, otherNet, static_cast<int32_t>(random() % 2)));
    note(canGetDeviceList(devices));
    if (lost || random() % 16 == 0) {
      tally.handlesLost.fetch_add(lost ? 1 : 0);
      lost = false;
      reopen(pair);
    }
    tally.beats.fetch_add(1);
  }
  return 0;
}

// --- Stray writes

using Bytes = std::pair<unsigned char*, size_t>;

template <typename T>
Bytes bytesOf(T& object) {
  return {reinterpret_cast<unsigned char*>(&object), sizeof object};
}

// One of the workers' open slots, at random.
HandleSlot& someOpenSlot(BusMemory& bus, std::mt19937& random) {
  std::vector<HandleSlot*> open;
  for (HandleSlot& slot : bus.slots) {
    if (slot.state == kSlotOpen) {
      open.push_back(&slot);
    }
  }
  return open.empty() ? bus.slots[0] : *open[random() % open.size()];
}

NetState& someWorkerNet(BusMemory& bus, std::mt19937& random) {
  return bus.nets[netIndexOf(kWorkerNets[random() % kWorkers])];
}

// The region a write goes to, by name.
struct Region {
  const char* name;
  Bytes (*pick)(BusMemory& bus, std::mt19937& random);
};

// The lock is the one place no write goes while the bus is in use: the system changes its word
// as it locks and follows the pointers in it as it unlocks, and a write that lands just after the
// holder's check and before the system reads them can let two holders in, make the system abort
// one, or send its unlocking through a wild pointer (the lock's tests show what is checked of
// it, and the corruption tests of single values a lock of another kind).
const Region kRegions[] = {
    {"header before the lock",
     [](BusMemory& bus, std::mt19937&) {
       return Bytes{reinterpret_cast<unsigned char*>(&bus.header), offsetof(BusHeader, lock)};
     }},
    {"devices", [](BusMemory& bus, std::mt19937&) { return bytesOf(bus.devices); }},
    {"slots",
     [](BusMemory& bus, std::mt19937& random) { return bytesOf(someOpenSlot(bus, random)); }},
    {"nets",
     [](BusMemory& bus, std::mt19937& random) {
       NetState& net = someWorkerNet(bus, random);
       return Bytes{reinterpret_cast<unsigned char*>(&net),
                    static_cast<size_t>(reinterpret_cast<unsigned char*>(&net.ring) -
                                        reinterpret_cast<unsigned char*>(&net))};
     }},
    {"rings",
     [](BusMemory& bus, std::mt19937& random) {
       Ring& ring = someWorkerNet(bus, random).ring;
       // The ring's counters and the entries around its head, where readers are.
       const uint64_t from = (ring.head - random() % 64) % kRingFrames;
       return random() % 2 == 0 ? Bytes{reinterpret_cast<unsigned char*>(&ring), 16}
                                : bytesOf(ring.entries[from]);
     }},
};

// A value no simulator writes, into a field where it does most harm.
using Targeted = std::function<void(BusMemory&, std::mt19937&)>;

const std::vector<std::pair<const char*, Targeted>>& targetedWrites() {
  static const std::vector<std::pair<const char*, Targeted>> writes = {
      {"slot net index",
       [](BusMemory& b, std::mt19937& r) {
         someOpenSlot(b, r).netIndex = r() % 2 == 0 ? -1 : kNetCount + static_cast<int>(r() % 9);
       }},
      {"slot baud", [](BusMemory& b, std::mt19937& r) { someOpenSlot(b, r).baud = 99; }},
      {"slot state", [](BusMemory& b, std::mt19937& r) { someOpenSlot(b, r).state = 7; }},
      {"slot owner",
       [](BusMemory& b, std::mt19937& r) { someOpenSlot(b, r).owner = r() % 2 ? 0 : r(); }},
      {"slot filter counts",
       [](BusMemory& b, std::mt19937& r) {
         someOpenSlot(b, r).filters.rangeCount = 255;
         someOpenSlot(b, r).filters.patternCount = 11;
       }},
      {"slot filter mode",
       [](BusMemory& b, std::mt19937& r) { someOpenSlot(b, r).filters.mode = -3; }},
      {"slot id offset",
       [](BusMemory& b, std::mt19937& r) { someOpenSlot(b, r).filters.idOffset = 0xFFFFFFF0; }},
      {"slot cursor",
       [](BusMemory& b, std::mt19937& r) {
         someOpenSlot(b, r).cursor.next = r() % 2 ? UINT64_MAX : 0;
         someOpenSlot(b, r).cursor.pendingLost = UINT32_MAX;
       }},
      {"slot next transmit",
       [](BusMemory& b, std::mt19937& r) {
         HandleSlot& slot = someOpenSlot(b, r);
         slot.nextTxUs = UINT64_MAX / 2;
         slot.txDelayUs = INT32_MAX;
       }},
      {"slot waiters and breaks",
       [](BusMemory& b, std::mt19937& r) {
         HandleSlot& slot = someOpenSlot(b, r);
         slot.reads.waiting = UINT32_MAX;
         slot.reads.pending = 5;
       }},
      {"net joined set",
       [](BusMemory& b, std::mt19937& r) {
         someWorkerNet(b, r).busNets = uint64_t{r()} << 32 | r();
       }},
      {"net owner",
       [](BusMemory& b, std::mt19937& r) {
         someWorkerNet(b, r).owner = {static_cast<uint16_t>(200 + r() % 100), 1};
       }},
      {"net tallies",
       [](BusMemory& b, std::mt19937& r) {
         NetState& net = someWorkerNet(b, r);
         net.openHandles = 0;
         net.openAtRate[r() % kBaudCodeCount] = UINT32_MAX;
         net.filteredLoadHandles = UINT32_MAX;
       }},
      {"net wake words",
       [](BusMemory& b, std::mt19937& r) {
         NetState& net = someWorkerNet(b, r);
         net.waiters = UINT32_MAX;
         net.wakeWord = static_cast<uint32_t>(r());
       }},
      {"pacing and a wire booked far ahead",
       [](BusMemory& b, std::mt19937& r) {
         b.header.pacing = 1;
         someWorkerNet(b, r).busFreeUs = UINT64_MAX / 3;
       }},
      {"ring head",
       [](BusMemory& b, std::mt19937& r) {
         someWorkerNet(b, r).ring.head = uint64_t{r()} << 32 | r();
       }},
      {"ring lagging readers",
       [](BusMemory& b, std::mt19937& r) {
         Ring& ring = someWorkerNet(b, r).ring;
         ring.unscannedFrom = r() % 2 ? UINT64_MAX : 0;
         ring.lagging[r() % 2] = ~uint64_t{0};
       }},
      {"ring entry",
       [](BusMemory& b, std::mt19937& r) {
         Ring& ring = someWorkerNet(b, r).ring;
         RingEntry& entry = ring.entries[(ring.head - 1) % kRingFrames];
         entry.frame.len = 255;
         entry.sender = {300, 7};
         entry.timeUs = UINT64_MAX;
       }},
      {"EEPROM area and holder",
       [](BusMemory& b, std::mt19937& r) {
         EepromState& eeprom = b.devices[r() % kDeviceCount].eeprom;
         eeprom.area = 1000;
         eeprom.holder = {static_cast<uint16_t>(1 + r() % 300), static_cast<uint16_t>(r())};
       }},
      {"epoch", [](BusMemory& b, std::mt19937& r) { b.header.epochUs = r() % 2 ? UINT64_MAX : 0; }},
      {"repair asked for", [](BusMemory& b, std::mt19937&) { b.header.repairPending = 1; }},
  };
  return writes;
}

enum Outcome { kWentOn, kAnsweredCorrupt, kCrashed, kHung, kOutcomes };
constexpr const char* kOutcomeNames[] = {"went on", "answered corrupt", "crashed", "hung"};

int runsWanted() {
  const char* wanted = std::getenv("VELSIM_CORRUPTION_RUNS");
  return wanted != nullptr && std::atoi(wanted) > 0 ? std::atoi(wanted) : 400;
}

// Every worker's beats go on past `from` within the time limit.
bool allBeatOn(const uint64_t (&from)[kWorkers], uint64_t by) {
  const auto giveUpAt = Clock::now() + kTimeLimit;
  for (int k = 0; k < kWorkers; ++k) {
    while (board->workers[k].beats.load() < from[k] + by) {
      if (Clock::now() >= giveUpAt) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  return true;
}

TEST(CorruptionStorm, NoProcessCrashesOrHangsWhateverIsWrittenOverTheBus) {
  void* memory =
      mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  const int runs = runsWanted();
  setBusLockPatience(kLockPatienceUs);
  const char* seed = std::getenv("VELSIM_STORM_SEED");
  std::mt19937 random(seed != nullptr ? static_cast<uint32_t>(std::atoi(seed)) : 4242U);
  int outcomes[kOutcomes] = {};
  std::vector<std::string> failures;
  for (int run = 0; run < runs; ++run) {
    board = new (memory) Board{};
    // A bus of its own in a directory of its own, which goes with what the run left.
    const TestObjectDirectory directory;
    const std::string name = "corrupt-" + std::to_string(run);
    setenv("VELSIM_DIR", directory.path().c_str(), 1);
    setenv("VELSIM_INSTANCE", name.c_str(), 1);
    Attachment attachment;
    ASSERT_EQ(attachBus(*directory, *busNameFor(name), false, attachment), CAN_SUCCESS);
    BusMemory& bus = *attachment.bus;

    std::string what;
    Outcome outcome = kWentOn;
    {
      Crew crew;
      for (int k = 0; k < kWorkers; ++k) {
        crew.add("worker " + std::to_string(k), [k](int) { return worker(k); });
      }
      const uint64_t none[kWorkers] = {};
      ASSERT_TRUE(allBeatOn(none, 2)) << "the workers did not start";

      if (random() % 2 == 0) {
        const Region& region = kRegions[random() % std::size(kRegions)];
        const auto [bytes, size] = region.pick(bus, random);
        const size_t length = std::min<size_t>(size, 1 + random() % 32);
        const size_t at = random() % (size - length + 1);
        for (size_t i = 0; i < length; ++i) {
          bytes[at + i] = static_cast<unsigned char>(random());
        }
        what = std::to_string(length) + " random bytes at " + std::to_string(at) + " of the " +
               region.name;
      } else {
        const auto& [field, write] = targetedWrites()[random() % targetedWrites().size()];
        write(bus, random);
        what = field;
      }

      uint64_t now[kWorkers];
      for (int k = 0; k < kWorkers; ++k) {
        now[k] = board->workers[k].beats.load();
      }
      const bool beatOn = allBeatOn(now, 3);
      board->stop = 1;
      for (const Crew::Death& death : crew.finish(2'000)) {
        outcome = death.how == "did not end in time" ? kHung : kCrashed;
        failures.push_back(what + ": " + crew.name(death.role) + " " + death.how);
      }
      if (!beatOn && outcome == kWentOn) {
        outcome = kHung;
        failures.push_back(what + ": a worker stopped answering");
      }
    }
    if (outcome == kWentOn) {
      for (const WorkerTally& tally : board->workers) {
        if (tally.corrupt.load() > 0) {
          outcome = kAnsweredCorrupt;
        }
      }
    }
    ++outcomes[outcome];
    detachBus(attachment.bus);
  }
  munmap(memory, sizeof(Board));

  std::printf("corruption storm: %d writes:", runs);
  for (int o = 0; o < kOutcomes; ++o) {
    std::printf(" %d %s%s", outcomes[o], kOutcomeNames[o], o + 1 < kOutcomes ? "," : "\n");
  }
  EXPECT_EQ(outcomes[kCrashed] + outcomes[kHung], 0);
  for (const std::string& failure : failures) {
    ADD_FAILURE() << failure;
  }
  EXPECT_GT(outcomes[kAnsweredCorrupt], 0) << "no write was ever noticed";
}

}  // namespace
}  // namespace Vel::Sim
