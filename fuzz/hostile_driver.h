#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "driver/entry_points.h"

// An in-process driver that takes every answer from the fuzz input: statuses, counts and the
// bytes it writes through its pointer parameters. It is hostile in what it says, never in
// where it writes: it stays within what a real driver may fill, so that any out-of-bounds
// access the sanitizers see is the library's.
namespace Vel::Fuzz {

enum class Export {
#define VEL_DRIVER_EXPORT(exportName, variable, parameters, arguments) exportName,
#include "abi/driver_exports.def"
#include "abi/driver_optional_exports.def"
#undef VEL_DRIVER_EXPORT
};

struct Written {
  std::size_t parameter;  // position in the export's parameter list, from 0
  std::vector<uint8_t> bytes;
};

// One call of the fake driver, as the checks need to know it.
struct Answer {
  Export entry{};
  int32_t status = 0;
  std::vector<int64_t> values;          // the integral and enumeration arguments, in order
  std::vector<std::string> texts;       // the text arguments, in order
  std::optional<int32_t> countOnEntry;  // what a count parameter held when the call came
  std::optional<int32_t> countLeft;     // what it held when the call returned
  std::vector<Written> writes;          // what it filled through out parameters
  std::vector<uint8_t> received;        // what it read from an in buffer

  const Written* find(std::size_t parameter) const;

  // The bytes written through `parameter` read as one T; none if nothing was written there.
  template <typename T>
  std::optional<T> written(std::size_t parameter) const {
    const Written* write = find(parameter);
    if (write == nullptr || write->bytes.size() != sizeof(T)) {
      return std::nullopt;
    }
    T value;
    std::memcpy(&value, write->bytes.data(), sizeof(T));
    return value;
  }
};

// Thrown from canOpen when the input asks for it.
struct DriverFault {};

class HostileDriver {
 public:
  explicit HostileDriver(FuzzedDataProvider& input) : input_(input) {}

  FuzzedDataProvider& input() { return input_; }

  // --- the fakes' side -------------------------------------------------------------------
  // Mostly 0, else a status from the driver's list or any 32-bit value. Once the input is used
  // up, or after too many calls, every answer fails, so that no loop of the library can go on
  // for ever on a driver that always succeeds.
  int32_t nextStatus();
  // Whether to write an out parameter at all; a driver may leave it untouched.
  bool nextWrites();
  // Fills `size` bytes at `target` from the input (zeros once it is used up) and notes them.
  void fill(Answer& answer, std::size_t parameter, void* target, std::size_t size);
  // Every handle-taking entry must receive the handle of the channel under test.
  void checkHandle(const void* handle) const;
  Answer& beginAnswer(Export entry);

  // --- the probes' side ------------------------------------------------------------------
  void beginProbe() { answers_.clear(); }
  void expectHandle(void* handle) { expectedHandle_ = handle; }
  void* expectedHandle() const { return expectedHandle_; }
  const std::vector<Answer>& answers() const { return answers_; }
  std::size_t calls(Export entry) const;
  const Answer* last(Export entry) const;

 private:
  FuzzedDataProvider& input_;
  std::vector<Answer> answers_;
  void* expectedHandle_ = nullptr;
  std::size_t callsThisInput_ = 0;
};

// Points every entry of the table at the fakes and marks the library loaded, so that the
// loader makes no platform call; any platform call it still makes ends the run.
void installHostileDriver();

// The driver that answers while one input runs.
void useHostileDriver(HostileDriver* driver);
HostileDriver& hostileDriver();

}  // namespace Vel::Fuzz
