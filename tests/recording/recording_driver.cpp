// A VELDRV32.dll for the tests: every export logs its call with copies of what it reads and
// answers as the test scripted it. Variants of the file name set (an export missing, one spelled
// differently) come from renaming an export by a compile definition: the macro argument is
// expanded for the function's name but not for the name recorded, see recordCall below.

#include <cstdint>
#include <stdexcept>
#include <tuple>

#include "abi/calling_convention.h"
#include "abi/driver_records.h"
#include "recorder.h"

#if defined(VELREC_EXPORT)
// Defined by the build: the exports come from a module definition.
#elif defined(_WIN32)
#define VELREC_EXPORT __declspec(dllexport)
#else
#define VELREC_EXPORT __attribute__((visibility("default")))
#endif

namespace {

VelRec::Recorder& recorder() {
  static VelRec::Recorder instance;
  return instance;
}

template <typename T>
void addArgument(VelRec::Call& call, T value) {
  if constexpr (std::is_pointer_v<T>) {
    call.args.push_back(reinterpret_cast<uintptr_t>(value));
    if constexpr (std::is_same_v<T, const char*>) {
      call.texts.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
  } else if constexpr (std::is_enum_v<T>) {
    using Underlying = std::underlying_type_t<T>;
    call.args.push_back(
        static_cast<std::make_unsigned_t<Underlying>>(static_cast<Underlying>(value)));
  } else {
    call.args.push_back(static_cast<std::make_unsigned_t<T>>(value));
  }
}

constexpr int32_t kMaxCopiedRecords = 1 << 16;
constexpr int32_t kMaxCopiedBytes = 1 << 20;

const uint8_t* bytesAt(uint64_t address) {
  return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
}

// Copies what an export reads through its pointers, so tests can check the very bytes sent.
void captureInput(VelRec::Call& call) {
  const std::string& name = call.name;
  const bool sendsFd = name == "canSendFd" || name == "canConfirmedTransmitFd";
  const bool sends =
      sendsFd || name == "canSend" || name == "canWrite" || name == "canConfirmedTransmit";
  const bool reads = name == "canRead" || name == "canReadNoWait" || name == "canReadFd" ||
                     name == "canReadFdNoWait";
  if (sends || reads) {
    auto* count = reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(call.args[2]));
    if (count == nullptr) return;
    call.countIn = *count;
    if (sends && call.args[1] != 0 && *count > 0 && *count <= kMaxCopiedRecords) {
      const uint8_t* records = bytesAt(call.args[1]);
      const std::size_t recordSize = sendsFd ? sizeof(st_canmsgfd) : sizeof(st_canmsg);
      call.input.assign(records, records + static_cast<std::size_t>(*count) * recordSize);
    }
  } else if (name == "canIdAddArray" && call.args[1] != 0) {
    const uint8_t* table = bytesAt(call.args[1]);
    call.input.assign(table, table + sizeof(st_id_array));
  } else if (name == "canWriteEeprom" && call.args[3] != 0) {
    const int32_t quantity = call.int32Arg(2);
    if (quantity > 0 && quantity <= kMaxCopiedBytes) {
      const uint8_t* bytes = bytesAt(call.args[3]);
      call.input.assign(bytes, bytes + quantity);
    }
  }
}

template <typename... Arguments>
int32_t recordCall(const char* exportName, Arguments... arguments) {
  VelRec::Call call;
  call.name = exportName;
  (addArgument(call, arguments), ...);
  captureInput(call);
  const std::vector<uint64_t> args = call.args;
  VelRec::Answer answer = recorder().answer(std::move(call));
  for (const VelRec::Output& output : answer.outputs) {
    void* target = reinterpret_cast<void*>(
        static_cast<uintptr_t>(args.at(static_cast<std::size_t>(output.parameter))));
    if (target != nullptr && !output.bytes.empty()) {
      std::memcpy(target, output.bytes.data(), output.bytes.size());
    }
  }
  if (answer.raise) {
    throw std::runtime_error("scripted driver exception");
  }
  return answer.status;
}

}  // namespace

extern "C" VELREC_EXPORT VelRec::Recorder* velrec_instance() { return &recorder(); }

#define VEL_DRIVER_EXPORT(exportName, variable, parameters, arguments)                   \
  extern "C" VELREC_EXPORT int32_t VEL_STDCALL exportName parameters {                   \
    return std::apply([](auto... values) { return recordCall(#exportName, values...); }, \
                      std::make_tuple arguments);                                        \
  }
#include "abi/driver_exports.def"
#if !defined(VELREC_REQUIRED_EXPORTS_ONLY)
#include "abi/driver_optional_exports.def"
#endif
#undef VEL_DRIVER_EXPORT
