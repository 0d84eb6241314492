// A storm of SIGKILLs on the processes of one bus: writers and readers on several nets, a
// process that joins and parts nets and one that opens and closes handles, each killed at
// random and started anew. Afterwards the bus works, and no reader ever got a frame torn,
// twice, out of order or before its writer sent it, or a loss that msgLost did not count
// exactly once.
//   VELSIM_STORM_KILLS  how many kills (default 1000)
// And creators of a bus killed at every step of making it: the next process finds the bus
// whole or none, never one half made.
//   VELSIM_STORM_CREATORS  how many creators killed (default 150)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "crew.h"
#include "export_calls.h"
#include "segment/segment.h"
#include "segment/test_points.h"
#include "shared_test_bus.h"

namespace Vel::Sim {
namespace {

using namespace Calls;
using Clock = std::chrono::steady_clock;

constexpr int32_t kWriterNets[] = {27, 30, 33};
constexpr int kWriters = static_cast<int>(std::size(kWriterNets));
constexpr int32_t kJoinerNets[] = {36, 37, 39, 40};
constexpr int32_t kChurnNet = 31;
constexpr int kMaxIncarnations = 8192;
constexpr uint32_t kLostCap = 255;

// What a writer incarnation has sent: `pending` before each send call, the last sequence
// number of the batch, and `done` once the call has returned. -1 before any.
struct WriterLog {
  std::atomic<int64_t> pending;
  std::atomic<int64_t> done;
};

// What the processes of the storm share, beside the bus.
struct Board {
  std::atomic<int> stop;
  std::atomic<uint64_t> hookKills;
  std::atomic<uint64_t> framesSent;
  std::atomic<uint64_t> framesRead;
  std::atomic<uint64_t> exactChecks;  // consecutive frames of one incarnation: lost is exact
  std::atomic<uint64_t> boundChecks;  // across incarnations: lost lies between bounds
  std::atomic<uint64_t> framesLost;   // the sum of msgLost over the exact checks
  std::atomic<uint64_t> regroups;
  std::atomic<uint64_t> violations;
  std::atomic<int> violationTaken;
  char firstViolation[512];
  WriterLog logs[kWriters][kMaxIncarnations];
};

Board* board = nullptr;

void violation(const char* format, ...) {
  board->violations.fetch_add(1);
  if (board->violationTaken.exchange(1) == 0) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(board->firstViolation, sizeof board->firstViolation, format, arguments);
    va_end(arguments);
  }
}

// --- Frames: writer, incarnation and sequence number, with a check byte over all of it

uint8_t checkByte(const st_canmsg& m) {
  uint32_t x = m.id * 31U;
  for (int i = 0; i < 7; ++i) {
    x = x * 131U + m.data[i];
  }
  return static_cast<uint8_t>(x ^ x >> 8 ^ x >> 16);
}

st_canmsg frameOf(int writer, int incarnation, uint32_t seq) {
  st_canmsg m{};
  m.id = 0x100 + static_cast<uint32_t>(writer);
  m.len = 8;
  m.data[0] = static_cast<uint8_t>(incarnation);
  m.data[1] = static_cast<uint8_t>(incarnation >> 8);
  for (int i = 0; i < 4; ++i) {
    m.data[2 + i] = static_cast<uint8_t>(seq >> (8 * i));
  }
  m.data[6] = static_cast<uint8_t>(writer);
  m.data[7] = checkByte(m);
  return m;
}

struct Decoded {
  int incarnation;
  int64_t seq;
};

bool decode(const st_canmsg& m, int writer, Decoded& out) {
  if (m.id != 0x100U + static_cast<uint32_t>(writer) || m.len != 8 || m.data[6] != writer ||
      m.data[7] != checkByte(m)) {
    return false;
  }
  out.incarnation = m.data[0] | m.data[1] << 8;
  out.seq = 0;
  for (int i = 0; i < 4; ++i) {
    out.seq |= int64_t{m.data[2 + i]} << (8 * i);
  }
  return out.incarnation < kMaxIncarnations;
}

// --- Test points: some processes kill themselves at a random one inside the lock

std::atomic<int> pointsLeft{0};

void dieAtTheChosenPoint(TestPoint) {
  if (pointsLeft.fetch_sub(1) == 1) {
    board->hookKills.fetch_add(1);
    raise(SIGKILL);
  }
}

std::mt19937 seeded(int incarnation) {
  std::mt19937 random(static_cast<uint32_t>(getpid()) * 2654435761U ^
                      static_cast<uint32_t>(incarnation));
  if (random() % 4 == 0) {
    pointsLeft = 1 + static_cast<int>(random() % 4000);
    setTestHook(dieAtTheChosenPoint);
  }
  return random;
}

// --- The roles

int writer(int w, int incarnation) {
  std::mt19937 random = seeded(incarnation);
  if (incarnation >= kMaxIncarnations) {
    return 0;  // the log is full: this writer rests for the rest of the storm
  }
  void* handle = open(kWriterNets[w]);
  if (handle == nullptr) {
    violation("writer %d could not open", w);
    return 1;
  }
  WriterLog& log = board->logs[w][incarnation];
  uint32_t seq = 0;
  while (board->stop.load() == 0) {
    st_canmsg batch[4];
    const int32_t size = 1 + static_cast<int32_t>(random() % 4);
    for (int32_t i = 0; i < size; ++i) {
      batch[i] = frameOf(w, incarnation, seq + static_cast<uint32_t>(i));
    }
    const int64_t lastOfBatch = int64_t{seq} + size - 1;
    log.pending.store(lastOfBatch);
    int32_t count = size;
    const int32_t status = canSend(handle, batch, &count);
    if (status != CAN_SUCCESS || count != size) {
      violation("writer %d: send answered %d with %d of %d sent", w, status, count, size);
      return 1;
    }
    log.done.store(lastOfBatch);
    seq += static_cast<uint32_t>(size);
    board->framesSent.fetch_add(static_cast<uint64_t>(size));
    if (random() % 8 == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
    }
  }
  return 0;
}

// Frames of incarnation `from` after `after` and of those between `from` and `to`, by the
// writer's log: at least what their send calls returned, at most what they began.
void framesBetween(int w, const Decoded& from, int to, int64_t& least, int64_t& most) {
  least = std::max<int64_t>(0, board->logs[w][from.incarnation].done.load() - from.seq);
  most = std::max<int64_t>(0, board->logs[w][from.incarnation].pending.load() - from.seq);
  for (int i = from.incarnation + 1; i < to; ++i) {
    least += board->logs[w][i].done.load() + 1;
    most += board->logs[w][i].pending.load() + 1;
  }
}

// Checks every frame against the one before it: whole, in order, once, and every frame between
// the two counted in msgLost, exactly where one writer incarnation sent both.
struct Reader {
  int w;
  bool haveLast = false;
  Decoded last{};
  uint64_t read = 0, exact = 0, bounded = 0, lost = 0;

  void take(const st_canmsg& m) {
    Decoded now{};
    if (!decode(m, w, now)) {
      violation("net %d: a torn or foreign frame (id %x)", kWriterNets[w], m.id);
      return;
    }
    ++read;
    if (now.seq > board->logs[w][now.incarnation].pending.load()) {
      violation("net %d: frame %d.%lld read before its writer sent it", kWriterNets[w],
                now.incarnation, static_cast<long long>(now.seq));
    }
    if (haveLast) {
      check(now, m.msgLost);
    }
    haveLast = true;
    last = now;
  }

  void check(const Decoded& now, uint32_t msgLost) {
    if (now.incarnation < last.incarnation ||
        (now.incarnation == last.incarnation && now.seq <= last.seq)) {
      violation("net %d: frame %d.%lld after %d.%lld", kWriterNets[w], now.incarnation,
                static_cast<long long>(now.seq), last.incarnation,
                static_cast<long long>(last.seq));
      return;
    }
    if (now.incarnation == last.incarnation) {
      const auto missed = static_cast<uint64_t>(now.seq - last.seq - 1);
      if (msgLost != std::min<uint64_t>(missed, kLostCap)) {
        violation("net %d: %llu frames missed before %d.%lld, msgLost %u", kWriterNets[w],
                  static_cast<unsigned long long>(missed), now.incarnation,
                  static_cast<long long>(now.seq), msgLost);
      }
      ++exact;
      lost += msgLost;
      return;
    }
    int64_t least = 0;
    int64_t most = 0;
    framesBetween(w, last, now.incarnation, least, most);
    least += now.seq;
    most += now.seq;
    if (msgLost < std::min<int64_t>(least, kLostCap) ||
        msgLost > std::min<int64_t>(most, kLostCap)) {
      violation("net %d: msgLost %u before %d.%lld, %lld to %lld frames between", kWriterNets[w],
                msgLost, now.incarnation, static_cast<long long>(now.seq),
                static_cast<long long>(least), static_cast<long long>(most));
    }
    ++bounded;
  }

  void publish() {
    board->framesRead.fetch_add(read);
    board->exactChecks.fetch_add(exact);
    board->boundChecks.fetch_add(bounded);
    board->framesLost.fetch_add(lost);
    read = exact = bounded = lost = 0;
  }
};

int reader(int w, bool slow, int incarnation) {
  std::mt19937 random = seeded(incarnation);
  void* handle = open(kWriterNets[w], 0, 20);
  if (handle == nullptr) {
    violation("a reader of net %d could not open", kWriterNets[w]);
    return 1;
  }
  Reader checks{w};
  while (board->stop.load() == 0) {
    if (slow) {
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 100));
    }
    st_canmsg batch[64];
    int32_t count = slow ? 8 : 64;
    const int32_t status = canRead(handle, batch, &count);
    if (status == CAN_RX_TIMEOUT) {
      continue;
    }
    if (status != CAN_SUCCESS) {
      violation("a reader of net %d: read answered %d", kWriterNets[w], status);
      return 1;
    }
    for (int32_t i = 0; i < count; ++i) {
      checks.take(batch[i]);
    }
    checks.publish();
  }
  return 0;
}

// Which of the joiner's nets hear each other, by sending from each; every net its own bus
// when the answers do not make buses (one net hearing another that does not hear it).
using Buses = std::set<std::set<int>>;

Buses heardBuses(void* const* handles) {
  constexpr int kNets = static_cast<int>(std::size(kJoinerNets));
  bool hears[kNets][kNets] = {};
  for (int from = 0; from < kNets; ++from) {
    readAll(handles[from]);
  }
  for (int from = 0; from < kNets; ++from) {
    send(handles[from], 0x300 + static_cast<uint32_t>(from));
    for (int to = 0; to < kNets; ++to) {
      hears[from][to] = to == from || !readAll(handles[to]).empty();
    }
  }
  Buses buses;
  for (int from = 0; from < kNets; ++from) {
    std::set<int> bus;
    for (int to = 0; to < kNets; ++to) {
      if (hears[from][to] != hears[to][from]) {
        violation("net %d hears net %d, not the other way", kJoinerNets[from], kJoinerNets[to]);
      }
      if (hears[from][to]) {
        bus.insert(to);
      }
    }
    buses.insert(bus);
  }
  size_t nets = 0;
  for (const auto& bus : buses) {
    nets += bus.size();
  }
  if (nets != kNets) {
    violation("the joiner's nets do not fall into buses");
  }
  return buses;
}

int joiner(int incarnation) {
  std::mt19937 random = seeded(incarnation);
  constexpr int kNets = static_cast<int>(std::size(kJoinerNets));
  void* handles[kNets];
  for (int i = 0; i < kNets; ++i) {
    handles[i] = open(kJoinerNets[i]);
    if (handles[i] == nullptr) {
      violation("the joiner could not open");
      return 1;
    }
  }
  // Whatever a kill of the one before left, it is whole buses.
  Buses buses = heardBuses(handles);
  while (board->stop.load() == 0) {
    const int a = static_cast<int>(random() % kNets);
    const int b = static_cast<int>(random() % kNets);
    const bool join = random() % 2 == 0;
    auto busOf = [&](int net) {
      return *std::find_if(buses.begin(), buses.end(),
                           [&](const std::set<int>& bus) { return bus.count(net) != 0; });
    };
    const std::set<int> busA = busOf(a);
    const std::set<int> busB = busOf(b);
    const bool together = busA.count(b) != 0;
    Buses expected = buses;
    int32_t answer = CAN_INVALID_PARAMETER;
    if (a != b && join && !together) {
      expected.erase(busA);
      expected.erase(busB);
      std::set<int> joined = busA;
      joined.insert(busB.begin(), busB.end());
      expected.insert(joined);
      answer = CAN_SUCCESS;
    } else if (a != b && join) {
      answer = CAN_SUCCESS;
    } else if (a != b && together) {
      expected.erase(busA);
      std::set<int> rest = busA;
      rest.erase(b);
      expected.insert(rest);
      expected.insert({b});
      answer = CAN_SUCCESS;
    }
    const int32_t status = canSetVirtual(kJoinerNets[a], kJoinerNets[b], join ? 1 : 0);
    if (status != answer) {
      violation("canSetVirtual(%d, %d, %d) answered %d, not %d", kJoinerNets[a], kJoinerNets[b],
                join ? 1 : 0, status, answer);
      return 1;
    }
    buses = heardBuses(handles);
    if (buses != expected) {
      violation("canSetVirtual(%d, %d, %d) left other buses than it should", kJoinerNets[a],
                kJoinerNets[b], join ? 1 : 0);
      return 1;
    }
    board->regroups.fetch_add(1);
  }
  return 0;
}

// Opens and closes handles, changes rates and takes EEPROM access: the slots' whole life.
int churner(int incarnation) {
  std::mt19937 random = seeded(incarnation);
  while (board->stop.load() == 0) {
    void* handle = open(kChurnNet);
    if (handle == nullptr) {
      violation("the churner could not open");
      return 1;
    }
    uint32_t key = 0;
    uint8_t bytes[4] = {1, 2, 3, 4};
    T_DeviceList devices[kDeviceCount];
    const int32_t statuses[] = {
        canSetBaudrateForce(handle, static_cast<int32_t>(random() % 7)),
        canGetEepromAccess(handle, static_cast<uint32_t>(random() % 4), &key),
        canWriteEeprom(handle, 0, 4, bytes),
        canReadEeprom(handle, 0, 4, bytes),
        canCloseEepromAccess(handle),
        canGetDeviceList(devices),
        canClose(handle),
    };
    for (const int32_t status : statuses) {
      if (status != CAN_SUCCESS) {
        violation("the churner got %d", status);
        return 1;
      }
    }
  }
  return 0;
}

// --- The storm

int killsWanted() {
  const char* wanted = std::getenv("VELSIM_STORM_KILLS");
  return wanted != nullptr && std::atoi(wanted) > 0 ? std::atoi(wanted) : 1000;
}

class KillStorm : public testing::Test {
 protected:
  void SetUp() override {
    setenv("VELSIM_DIR", directory.path().c_str(), 1);
    setenv("VELSIM_INSTANCE", "storm", 1);
    void* memory =
        mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    board = new (memory) Board{};
    for (auto& logs : board->logs) {
      for (WriterLog& log : logs) {
        log.pending = -1;
        log.done = -1;
      }
    }
    bus = Calls::bus();
    ASSERT_NE(bus, nullptr);
  }
  void TearDown() override { munmap(board, sizeof(Board)); }

  TestObjectDirectory directory;  // the bus goes with it
  BusMemory* bus = nullptr;
};

TEST_F(KillStorm, TheBusSurvivesAndNoReaderSeesAFrameWrongOrALossUncounted) {
  const int wanted = killsWanted();
  Crew crew;
  for (int w = 0; w < kWriters; ++w) {
    crew.add("writer " + std::to_string(w), [w](int i) { return writer(w, i); });
    crew.add("fast reader " + std::to_string(w), [w](int i) { return reader(w, false, i); });
    crew.add("slow reader " + std::to_string(w), [w](int i) { return reader(w, true, i); });
  }
  crew.add("joiner", joiner);
  crew.add("churner", churner);

  std::mt19937 random(12345);
  int kills = 0;
  const auto start = Clock::now();
  auto judge = [&](const Crew::Death& death) {
    EXPECT_TRUE(death.killedItself) << crew.name(death.role) << " " << death.how;
  };
  while (kills < wanted && board->violations.load() == 0) {
    for (const Crew::Death& death : crew.reapAndRestart()) {
      judge(death);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 50'000));
    Crew::Death died{};
    if (crew.kill(static_cast<int>(random() % crew.size()), died)) {
      ++kills;
    } else {
      judge(died);
    }
  }
  const double stormSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  board->stop = 1;
  for (const Crew::Death& death : crew.finish(10'000)) {
    judge(death);
  }
  EXPECT_EQ(board->violations.load(), 0U) << board->firstViolation;

  // The bus works, and the dead left nothing behind: every net counts only what is open now.
  std::vector<void*> mine;
  for (const int32_t net : {27, 30, 31, 33, 36, 37, 39, 40}) {
    void* first = open(net);
    void* second = open(net);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    readAll(second);
    EXPECT_EQ(send(first, 0x7F0), CAN_SUCCESS) << net;
    EXPECT_EQ(readAll(second).size(), 1U) << net;
    st_can_status status{};
    ASSERT_EQ(canStatus(first, &status), CAN_SUCCESS);
    EXPECT_EQ(status.netCounter, 2) << "handles open on net " << net;
    EXPECT_EQ(canIsNetOwner(first), CAN_SUCCESS) << net;
    mine.push_back(first);
  }
  uint32_t key = 0;
  EXPECT_EQ(canGetEepromAccess(mine[2], 0, &key), CAN_SUCCESS) << "the churner's access is free";

  const uint64_t repairs = bus->header.repairs;
  const uint64_t hookKills = board->hookKills.load();
  std::printf(
      "kill storm: %d kills in %.1f s, %llu more by test points inside the lock; %llu repairs, "
      "so about %lld of the kills landed inside the lock\n"
      "  %llu frames sent, %llu read; msgLost checked exactly %llu times (%llu lost), within "
      "bounds %llu times; %llu joins and parts\n",
      kills, stormSeconds, static_cast<unsigned long long>(hookKills),
      static_cast<unsigned long long>(repairs),
      static_cast<long long>(repairs) - static_cast<long long>(hookKills),
      static_cast<unsigned long long>(board->framesSent.load()),
      static_cast<unsigned long long>(board->framesRead.load()),
      static_cast<unsigned long long>(board->exactChecks.load()),
      static_cast<unsigned long long>(board->framesLost.load()),
      static_cast<unsigned long long>(board->boundChecks.load()),
      static_cast<unsigned long long>(board->regroups.load()));
  EXPECT_EQ(kills, wanted);
  EXPECT_GT(board->framesLost.load(), 0U) << "the slow readers lost nothing: msgLost untested";
  EXPECT_GT(board->boundChecks.load(), 0U);
  EXPECT_GT(board->regroups.load(), 0U);
  EXPECT_GT(repairs, hookKills) << "no kill from outside landed inside the lock";
}

int creatorsWanted() {
  const char* wanted = std::getenv("VELSIM_STORM_CREATORS");
  return wanted != nullptr && std::atoi(wanted) > 0 ? std::atoi(wanted) : 150;
}

// Each creator is killed a random moment into making its own bus, at any of its steps: the file,
// its size, its pages, its set-up, its name. The next process attaches a whole bus at once,
// made by the creator or by itself, and nothing else is left in the directory.
TEST(CreatorKillStorm, ACreatorKilledAtAnyStepLeavesNoBusHalfMade) {
  const int wanted = creatorsWanted();
  const TestObjectDirectory directory;
  std::mt19937 random(2027);
  // How long making a bus takes here, so that the kills spread over all of it.
  const auto made = Clock::now();
  {
    Attachment attachment;
    ASSERT_EQ(attachBus(*directory, "measure", false, attachment), CAN_SUCCESS);
    detachBus(attachment.bus);
  }
  const auto makingUs = std::max<int64_t>(
      1, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - made).count());
  std::filesystem::remove(directory.path() + "/measure");
  int madeByTheCreator = 0;
  for (int kill = 0; kill < wanted; ++kill) {
    const std::string name = "created-" + std::to_string(kill);
    const pid_t creator = fork();
    if (creator == 0) {
      Attachment attachment;
      attachBus(*directory, name, false, attachment);
      pause();
      _exit(0);
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(random() % static_cast<uint64_t>(2 * makingUs + 1)));
    ::kill(creator, SIGKILL);
    waitpid(creator, nullptr, 0);
    Attachment attachment;
    ASSERT_EQ(attachBus(*directory, name, false, attachment), CAN_SUCCESS) << "kill " << kill;
    EXPECT_EQ(attachment.bus->header.ready.load(), 1U);
    madeByTheCreator += attachment.created ? 0 : 1;
    detachBus(attachment.bus);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
      left.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(left, std::vector<std::string>{name}) << "kill " << kill;
    std::filesystem::remove(directory.path() + "/" + name);
  }
  std::printf("creator kill storm: %d creators killed, %d of them after their bus was whole\n",
              wanted, madeByTheCreator);
  EXPECT_GT(madeByTheCreator, 0) << "no kill came late enough";
  EXPECT_LT(madeByTheCreator, wanted) << "no kill came early enough";
}

}  // namespace
}  // namespace Vel::Sim
