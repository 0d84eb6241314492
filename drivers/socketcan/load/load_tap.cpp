#include "load/load_tap.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "abi/net_table.h"
#include "kit/fd_frame_bits.h"
#include "kit/frame_bits.h"
#include "kit/status.h"
#include "socket/can_socket.h"
#include "socket/frame_codec.h"

namespace Vel::SocketCan {

namespace {

// At 1 Mbit/s a bus carries at most about 20 frames a millisecond; a socket's queue holds a few
// hundred.
constexpr auto kDrainPeriod = std::chrono::milliseconds(10);

struct FilteredLoad {
  int32_t mode;
  Kit::FilterState filters;
  Kit::LoadTotals totals;
};

struct Tap {
  CanSocket socket;
  Kit::LoadTotals totals{};
  Kit::BitTime bitTime{};
  Kit::BitTime dataBitTime{};
  std::map<const void*, FilteredLoad> filtered;
  ReceiveBatch batch;
  std::array<ReceivedFrame, kBatchFrames> received;
};

class Taps {
 public:
  ~Taps() {
    {
      const std::lock_guard<std::mutex> guard(lock);
      stopping = true;
    }
    changed.notify_all();
    if (drainer.joinable()) {
      drainer.join();
    }
  }

  void ensureDrainer() {
    if (!drainer.joinable()) {
      drainer = std::thread([this] { drainLoop(); });
    }
  }

  void drain(Tap& tap) {
    for (;;) {
      const int got = tap.socket.receive(tap.batch, tap.received.data(), kBatchFrames);
      for (int i = 0; i < got; ++i) {
        const ReceivedFrame& received = tap.received[static_cast<size_t>(i)];
        if (isErrorFrame(received.frame)) {
          continue;
        }
        const st_canmsgfd message = fromKernel(received.frame, received.fd);
        const uint64_t busy =
            Kit::busyNanosOf(Kit::fdWireBits(message), tap.bitTime, tap.dataBitTime);
        Kit::addToLoad(tap.totals, message, busy);
        const st_canmsg view = Kit::classicView(message);
        for (auto& [key, load] : tap.filtered) {
          const bool passes = load.mode == e_FILTERED_BUSLOAD_HW_FILTER
                                  ? Kit::passesHardwareFilter(load.filters, view)
                                  : Kit::passesFilters(load.filters, view);
          if (passes) {
            Kit::addToLoad(load.totals, message, busy);
          }
        }
      }
      if (got < kBatchFrames) {
        return;
      }
    }
  }

  Tap* find(int netIndex) {
    const auto found = taps.find(netIndex);
    return found != taps.end() ? found->second.get() : nullptr;
  }

  std::mutex lock;
  std::condition_variable changed;
  std::map<int, std::unique_ptr<Tap>> taps;

  static void setRates(Tap& tap, const LoadRates& rates) {
    if (rates.nominal != 0) {
      tap.bitTime = Kit::bitTimeOf(rates.nominal);
    }
    if (rates.data != 0) {
      tap.dataBitTime = Kit::bitTimeOf(rates.data);
    }
  }
  bool stopping = false;
  std::thread drainer;

 private:
  void drainLoop() {
    std::unique_lock<std::mutex> held(lock);
    while (!stopping) {
      if (taps.empty()) {
        changed.wait(held);
        continue;
      }
      changed.wait_for(held, kDrainPeriod);
      for (auto& [net, tap] : taps) {
        drain(*tap);
      }
    }
  }
};

Taps& taps() {
  static Taps instance;
  return instance;
}

}  // namespace

int32_t startLoad(int netIndex, const std::string& interface, int ifindex, const LoadRates& rates,
                  bool& started) {
  Taps& all = taps();
  const std::lock_guard<std::mutex> guard(all.lock);
  started = false;
  if (all.find(netIndex) != nullptr) {
    return CAN_SUCCESS;
  }
  auto tap = std::make_unique<Tap>();
  if (const int32_t status = tap->socket.open(interface, ifindex, false); status != CAN_SUCCESS) {
    return status;
  }
  // Every frame on the bus is the load's, FD frames too, whatever the net's handles ask for.
  tap->socket.setFdFrames(true);
  Taps::setRates(*tap, rates);
  all.taps.emplace(netIndex, std::move(tap));
  started = true;
  all.ensureDrainer();
  all.changed.notify_all();
  return CAN_SUCCESS;
}

void stopLoad(int netIndex) {
  Taps& all = taps();
  const std::lock_guard<std::mutex> guard(all.lock);
  all.taps.erase(netIndex);
}

bool loadRunning(int netIndex) {
  Taps& all = taps();
  const std::lock_guard<std::mutex> guard(all.lock);
  return all.find(netIndex) != nullptr;
}

Kit::LoadTotals loadTotals(int netIndex, const LoadRates& rates) {
  Taps& all = taps();
  const std::lock_guard<std::mutex> guard(all.lock);
  Tap* tap = all.find(netIndex);
  if (tap == nullptr) {
    return {};
  }
  Taps::setRates(*tap, rates);
  all.drain(*tap);
  return tap->totals;
}

void setFilteredLoad(int netIndex, const void* key, int32_t mode, const Kit::FilterState& filters) {
  Taps& all = taps();
  const std::lock_guard<std::mutex> guard(all.lock);
  Tap* tap = all.find(netIndex);
  if (tap == nullptr) {
    return;
  }
  all.drain(*tap);  // what came before does not count
  if (mode == e_FILTERED_BUSLOAD_OFF) {
    tap->filtered.erase(key);
  } else {
    tap->filtered[key] = {mode, filters, {}};
  }
}

void updateFilteredLoad(int netIndex, const void* key, const Kit::FilterState& filters) {
  Taps& all = taps();
  const std::lock_guard<std::mutex> guard(all.lock);
  Tap* tap = all.find(netIndex);
  if (tap == nullptr) {
    return;
  }
  const auto found = tap->filtered.find(key);
  if (found != tap->filtered.end()) {
    all.drain(*tap);  // frames that arrived before the change under the old filters
    found->second.filters = filters;
  }
}

Kit::LoadTotals filteredLoadTotals(int netIndex, const void* key, const LoadRates& rates) {
  Taps& all = taps();
  const std::lock_guard<std::mutex> guard(all.lock);
  Tap* tap = all.find(netIndex);
  if (tap == nullptr) {
    return {};
  }
  Taps::setRates(*tap, rates);
  all.drain(*tap);
  const auto found = tap->filtered.find(key);
  return found != tap->filtered.end() ? found->second.totals : Kit::LoadTotals{};
}

}  // namespace Vel::SocketCan
