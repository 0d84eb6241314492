#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <vector>

#include <benchmark/benchmark.h>

namespace VelBench {

// Round-trip times of one case, reported as percentiles: a mean would hide the tail that a
// waiting reader feels.
class LatencySamples {
 public:
  explicit LatencySamples(std::size_t expected) { nanoseconds_.reserve(expected); }

  void add(std::chrono::steady_clock::duration roundTrip) {
    nanoseconds_.push_back(static_cast<double>(std::chrono::nanoseconds(roundTrip).count()));
  }

  // Counters rtt_p50_ns, rtt_p99_ns and the one-way estimates (half the round trip).
  void report(benchmark::State& state) {
    if (nanoseconds_.empty()) return;
    std::sort(nanoseconds_.begin(), nanoseconds_.end());
    const double p50 = at(0.50);
    const double p99 = at(0.99);
    state.counters["rtt_p50_ns"] = p50;
    state.counters["rtt_p99_ns"] = p99;
    state.counters["one_way_p50_ns"] = p50 / 2;
    state.counters["one_way_p99_ns"] = p99 / 2;
  }

 private:
  double at(double quantile) const {
    const auto last = static_cast<double>(nanoseconds_.size() - 1);
    return nanoseconds_[static_cast<std::size_t>(std::lround(quantile * last))];
  }

  std::vector<double> nanoseconds_;
};

}  // namespace VelBench
