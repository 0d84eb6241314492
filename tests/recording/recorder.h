#pragma once

// The recording driver's script and call log. The driver (a VELDRV32.dll of its own) owns the
// one Recorder of the process; tests reach it through recorder_access.h. Both sides compile this
// header, so everything here is inline.

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace VelRec {

// One export call as the driver saw it.
struct Call {
  std::string name;
  // Each argument's bits: integers zero-extended from their own width (an int32_t -1 is
  // 0xFFFFFFFF), enumerations likewise, pointers as their address.
  std::vector<uint64_t> args;
  // Copies of the 8-bit strings passed, in parameter order; nullopt for a null pointer.
  std::vector<std::optional<std::string>> texts;
  // Copy of the buffer the export reads: the records sent (count x 20 bytes, 76 for FD), the
  // 2048-byte identifier table, the EEPROM bytes written.
  std::vector<uint8_t> input;
  // The message count on entry, for the message exports.
  std::optional<int32_t> countIn;

  int32_t int32Arg(std::size_t i) const {
    return static_cast<int32_t>(static_cast<uint32_t>(args.at(i)));
  }
  uint32_t uint32Arg(std::size_t i) const { return static_cast<uint32_t>(args.at(i)); }
  const void* pointerArg(std::size_t i) const {
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(args.at(i)));
  }
};

// Bytes the driver writes through one pointer parameter before it returns.
struct Output {
  int parameter = 0;
  std::vector<uint8_t> bytes;

  template <typename T>
  static Output of(int parameter, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    Output output{parameter, std::vector<uint8_t>(sizeof(T))};
    std::memcpy(output.bytes.data(), &value, sizeof(T));
    return output;
  }
};

// What one call of an export answers.
struct Answer {
  int32_t status = 0;
  std::vector<Output> outputs;
  bool raise = false;  // throw a C++ exception out of the export instead of returning
};

class Recorder {
 public:
  // Forgets the log, the queued answers and the defaults.
  void reset() {
    std::lock_guard guard(mutex_);
    calls_.clear();
    queued_.clear();
    defaults_.clear();
  }

  // Forgets the log only.
  void clearCalls() {
    std::lock_guard guard(mutex_);
    calls_.clear();
  }

  // Queues an answer; successive calls of the export take the queued answers in order.
  void script(const std::string& exportName, Answer answer) {
    std::lock_guard guard(mutex_);
    queued_[exportName].push_back(std::move(answer));
  }

  // The answer once the queue of that export is empty (status 0 and no outputs unless set).
  void setDefault(const std::string& exportName, Answer answer) {
    std::lock_guard guard(mutex_);
    defaults_[exportName] = std::move(answer);
  }

  std::vector<Call> calls() const {
    std::lock_guard guard(mutex_);
    return calls_;
  }

  std::vector<std::string> callNames() const {
    std::lock_guard guard(mutex_);
    std::vector<std::string> names;
    for (const Call& call : calls_) names.push_back(call.name);
    return names;
  }

  std::vector<Call> callsOf(const std::string& exportName) const {
    std::lock_guard guard(mutex_);
    std::vector<Call> found;
    for (const Call& call : calls_) {
      if (call.name == exportName) found.push_back(call);
    }
    return found;
  }

  // Driver side: logs a call and hands out its answer.
  Answer answer(Call call) {
    std::lock_guard guard(mutex_);
    std::string name = call.name;
    calls_.push_back(std::move(call));
    auto queue = queued_.find(name);
    if (queue != queued_.end() && !queue->second.empty()) {
      Answer next = std::move(queue->second.front());
      queue->second.pop_front();
      return next;
    }
    auto fallback = defaults_.find(name);
    return fallback != defaults_.end() ? fallback->second : Answer{};
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::map<std::string, std::deque<Answer>> queued_;
  std::map<std::string, Answer> defaults_;
};

}  // namespace VelRec

// The one export of the recording driver beyond the driver exports.
#define VELREC_INSTANCE_EXPORT "velrec_instance"
using VelRecInstanceFunction = VelRec::Recorder* (*)();
