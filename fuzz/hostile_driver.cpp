#include "hostile_driver.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "channel/device_records.h"
#include "driver/platform_library.h"
#include "fuzz_check.h"

namespace Vel::Fuzz {

namespace {

HostileDriver* activeDriver = nullptr;

// Enough for every probe of one input; beyond it the driver fails every call.
constexpr std::size_t kMaxCallsPerInput = 4096;

// Statuses a driver gives, with the two the library also makes itself among them, so that a
// check cannot mistake the driver's -7 or -300 for the library's.
constexpr std::array<int32_t, 12> kDriverStatuses = {-1,  -2,   -3,     -7, -8,        -12,
                                                     -17, -300, -65536, 1,  INT32_MIN, INT32_MAX};

// The answer once the input is used up.
constexpr int32_t kExhaustedStatus = -12;

template <typename>
[[maybe_unused]] constexpr bool kUnknownParameterKind = false;

// --- the generic fake: records what it is given, writes any out parameter -------------------

template <typename Argument>
void take(Answer& answer, std::size_t parameter, Argument argument) {
  HostileDriver& driver = hostileDriver();
  if constexpr (std::is_same_v<Argument, void*>) {
    driver.checkHandle(argument);
  } else if constexpr (std::is_integral_v<Argument> || std::is_enum_v<Argument>) {
    answer.values.push_back(static_cast<int64_t>(argument));
  } else if constexpr (std::is_same_v<Argument, const char*>) {
    VEL_FUZZ_CHECK(argument != nullptr);
    answer.texts.emplace_back(argument);  // reads up to the terminator: ASan sees a missing one
  } else if constexpr (std::is_pointer_v<Argument> &&
                       !std::is_const_v<std::remove_pointer_t<Argument>>) {
    using Target = std::remove_pointer_t<Argument>;
    static_assert(std::is_trivially_copyable_v<Target>);
    VEL_FUZZ_CHECK(argument != nullptr);
    if (driver.nextWrites()) {
      driver.fill(answer, parameter, argument, sizeof(Target));
    }
  } else {
    static_assert(kUnknownParameterKind<Argument>, "a parameter kind the fake cannot answer");
  }
}

template <Export E>
struct EntryType;
#define VEL_DRIVER_EXPORT(exportName, variable, parameters, arguments) \
  template <>                                                          \
  struct EntryType<Export::exportName> {                               \
    using type = Driver::PFN_##exportName;                             \
  };
#include "abi/driver_exports.def"
#include "abi/driver_optional_exports.def"
#undef VEL_DRIVER_EXPORT

template <Export E, typename Entry = typename EntryType<E>::type>
struct Fake;

template <Export E, typename... Arguments>
struct Fake<E, int32_t(VEL_STDCALL*)(Arguments...)> {
  static int32_t VEL_STDCALL answer(Arguments... arguments) {
    HostileDriver& driver = hostileDriver();
    Answer& answer = driver.beginAnswer(E);
    [[maybe_unused]] std::size_t parameter = 0;
    (take(answer, parameter++, arguments), ...);
    answer.status = driver.nextStatus();
    return answer.status;
  }
};

// --- entries whose buffers a count or a quantity sizes ---------------------------------------

// Elements a buffer holds for a signed count or quantity; none for a negative one.
std::size_t roomFor(int32_t count) { return count > 0 ? static_cast<std::size_t>(count) : 0; }

// Any count a driver may leave: mostly `honest`, else the one it was given or anything.
int32_t countToLeave(FuzzedDataProvider& input, int32_t given, int32_t honest) {
  const auto pick = input.ConsumeIntegral<uint8_t>();
  if (pick < 160) {
    return honest;
  }
  if (pick < 200) {
    return given;
  }
  return input.ConsumeIntegral<int32_t>();
}

template <typename Record>
int32_t receive(Export entry, void* handle, Record* messages, int32_t* count) {
  HostileDriver& driver = hostileDriver();
  Answer& answer = driver.beginAnswer(entry);
  driver.checkHandle(handle);
  VEL_FUZZ_CHECK(count != nullptr);
  const int32_t asked = *count;
  answer.countOnEntry = asked;
  const std::size_t room = roomFor(asked);
  VEL_FUZZ_CHECK(room == 0 || messages != nullptr);
  const auto filled = driver.input().ConsumeIntegralInRange<std::size_t>(0, room);
  driver.fill(answer, 1, messages, filled * sizeof(Record));
  *count = countToLeave(driver.input(), asked, static_cast<int32_t>(filled));
  answer.countLeft = *count;
  answer.status = driver.nextStatus();
  return answer.status;
}

template <typename Record>
int32_t transmit(Export entry, void* handle, const Record* messages, int32_t* count) {
  HostileDriver& driver = hostileDriver();
  Answer& answer = driver.beginAnswer(entry);
  driver.checkHandle(handle);
  VEL_FUZZ_CHECK(count != nullptr);
  const int32_t given = *count;
  answer.countOnEntry = given;
  const std::size_t records = roomFor(given);
  VEL_FUZZ_CHECK(records == 0 || messages != nullptr);
  // Reads every record the count names, as a real driver would: ASan sees a short buffer.
  const auto* bytes = reinterpret_cast<const uint8_t*>(messages);
  answer.received.assign(bytes, bytes + records * sizeof(Record));
  const auto taken = driver.input().ConsumeIntegralInRange<int32_t>(0, std::max(given, 0));
  *count = countToLeave(driver.input(), given, taken);
  answer.countLeft = *count;
  answer.status = driver.nextStatus();
  return answer.status;
}

// Explicit specialisations for the entries the generic fake cannot answer within bounds.
template <>
struct Fake<Export::canRead> {
  static int32_t VEL_STDCALL answer(void* handle, st_canmsg* messages, int32_t* count) {
    return receive(Export::canRead, handle, messages, count);
  }
};

template <>
struct Fake<Export::canReadNoWait> {
  static int32_t VEL_STDCALL answer(void* handle, st_canmsg* messages, int32_t* count) {
    return receive(Export::canReadNoWait, handle, messages, count);
  }
};

template <>
struct Fake<Export::canSend> {
  static int32_t VEL_STDCALL answer(void* handle, const st_canmsg* messages, int32_t* count) {
    return transmit(Export::canSend, handle, messages, count);
  }
};

template <>
struct Fake<Export::canWrite> {
  static int32_t VEL_STDCALL answer(void* handle, const st_canmsg* messages, int32_t* count) {
    return transmit(Export::canWrite, handle, messages, count);
  }
};

template <>
struct Fake<Export::canConfirmedTransmit> {
  static int32_t VEL_STDCALL answer(void* handle, const st_canmsg* messages, int32_t* count) {
    return transmit(Export::canConfirmedTransmit, handle, messages, count);
  }
};

template <>
struct Fake<Export::canReadFd> {
  static int32_t VEL_STDCALL answer(void* handle, st_canmsgfd* messages, int32_t* count) {
    return receive(Export::canReadFd, handle, messages, count);
  }
};

template <>
struct Fake<Export::canReadFdNoWait> {
  static int32_t VEL_STDCALL answer(void* handle, st_canmsgfd* messages, int32_t* count) {
    return receive(Export::canReadFdNoWait, handle, messages, count);
  }
};

template <>
struct Fake<Export::canSendFd> {
  static int32_t VEL_STDCALL answer(void* handle, const st_canmsgfd* messages, int32_t* count) {
    return transmit(Export::canSendFd, handle, messages, count);
  }
};

template <>
struct Fake<Export::canConfirmedTransmitFd> {
  static int32_t VEL_STDCALL answer(void* handle, const st_canmsgfd* messages, int32_t* count) {
    return transmit(Export::canConfirmedTransmitFd, handle, messages, count);
  }
};

template <>
struct Fake<Export::canOpen> {
  static int32_t VEL_STDCALL answer(int32_t netNumber, int32_t reserved, int32_t echo,
                                    int32_t txTimeout, int32_t rxTimeout,
                                    const char* applicationName, const char* text2,
                                    const char* text3, void** handle) {
    HostileDriver& driver = hostileDriver();
    Answer& answer = driver.beginAnswer(Export::canOpen);
    for (const int32_t value : {netNumber, reserved, echo, txTimeout, rxTimeout}) {
      answer.values.push_back(value);
    }
    for (const char* text : {applicationName, text2, text3}) {
      VEL_FUZZ_CHECK(text != nullptr);
      answer.texts.emplace_back(text);
    }
    VEL_FUZZ_CHECK(handle != nullptr);
    VEL_FUZZ_CHECK(*handle == nullptr);  // the library starts from "no handle"
    if (driver.input().ConsumeIntegral<uint8_t>() >= 248) {
      throw DriverFault{};
    }
    if (driver.nextWrites()) {
      // Never dereferenced by anyone: a handle is only ever handed back to the driver.
      *handle = reinterpret_cast<void*>(
          static_cast<uintptr_t>(driver.input().ConsumeIntegral<uint32_t>()));
    }
    driver.expectHandle(*handle);
    answer.status = driver.nextStatus();
    return answer.status;
  }
};

template <>
struct Fake<Export::canGetNumberOfConnectedDevices> {
  static int32_t VEL_STDCALL answer(int32_t* count) {
    HostileDriver& driver = hostileDriver();
    Answer& answer = driver.beginAnswer(Export::canGetNumberOfConnectedDevices);
    VEL_FUZZ_CHECK(count != nullptr);
    answer.countOnEntry = *count;
    if (driver.nextWrites()) {
      // Mostly a handful of devices, sometimes any count, a negative one too.
      *count = driver.input().ConsumeBool() ? driver.input().ConsumeIntegralInRange(0, 6)
                                            : driver.input().ConsumeIntegral<int32_t>();
    }
    answer.countLeft = *count;
    answer.status = driver.nextStatus();
    return answer.status;
  }
};

template <>
struct Fake<Export::canGetDeviceList> {
  // No capacity comes with the call: the library reserves spare records for a device that
  // appears after counting, so the fake may fill up to the count it gave plus those.
  static int32_t VEL_STDCALL answer(T_DeviceList* devices) {
    HostileDriver& driver = hostileDriver();
    const Answer* counted = driver.last(Export::canGetNumberOfConnectedDevices);
    const std::size_t counts =
        counted != nullptr && counted->countLeft ? static_cast<uint32_t>(*counted->countLeft) : 0;
    const std::size_t room = counts + VelAPI_Interface::kSpareDeviceRecords;
    Answer& answer = driver.beginAnswer(Export::canGetDeviceList);
    VEL_FUZZ_CHECK(devices != nullptr);
    const auto filled = driver.input().ConsumeIntegralInRange<std::size_t>(0, room);
    driver.fill(answer, 0, devices, filled * sizeof(T_DeviceList));
    answer.status = driver.nextStatus();
    return answer.status;
  }
};

template <>
struct Fake<Export::canIdAddArray> {
  static int32_t VEL_STDCALL answer(void* handle, const uint8_t* idFlags) {
    HostileDriver& driver = hostileDriver();
    Answer& answer = driver.beginAnswer(Export::canIdAddArray);
    driver.checkHandle(handle);
    VEL_FUZZ_CHECK(idFlags != nullptr);
    answer.received.assign(idFlags, idFlags + sizeof(st_id_array));
    answer.status = driver.nextStatus();
    return answer.status;
  }
};

template <>
struct Fake<Export::canReadEeprom> {
  static int32_t VEL_STDCALL answer(void* handle, int32_t address, int32_t quantity,
                                    uint8_t* buffer) {
    HostileDriver& driver = hostileDriver();
    Answer& answer = driver.beginAnswer(Export::canReadEeprom);
    driver.checkHandle(handle);
    answer.values = {address, quantity};
    const std::size_t room = roomFor(quantity);
    VEL_FUZZ_CHECK(room == 0 || buffer != nullptr);
    driver.fill(answer, 3, buffer, driver.input().ConsumeIntegralInRange<std::size_t>(0, room));
    answer.status = driver.nextStatus();
    return answer.status;
  }
};

template <>
struct Fake<Export::canWriteEeprom> {
  static int32_t VEL_STDCALL answer(void* handle, int32_t address, int32_t quantity,
                                    const uint8_t* buffer) {
    HostileDriver& driver = hostileDriver();
    Answer& answer = driver.beginAnswer(Export::canWriteEeprom);
    driver.checkHandle(handle);
    answer.values = {address, quantity};
    const std::size_t bytes = roomFor(quantity);
    VEL_FUZZ_CHECK(bytes == 0 || buffer != nullptr);
    answer.received.assign(buffer, buffer + bytes);
    answer.status = driver.nextStatus();
    return answer.status;
  }
};

}  // namespace

// --- the driver's state ------------------------------------------------------------------------

const Written* Answer::find(std::size_t parameter) const {
  const auto write = std::find_if(writes.begin(), writes.end(), [parameter](const Written& w) {
    return w.parameter == parameter;
  });
  return write == writes.end() ? nullptr : &*write;
}

int32_t HostileDriver::nextStatus() {
  if (++callsThisInput_ > kMaxCallsPerInput || input_.remaining_bytes() == 0) {
    return kExhaustedStatus;
  }
  const auto pick = input_.ConsumeIntegral<uint8_t>();
  if (pick < 176) {
    return 0;
  }
  if (pick < 240) {
    return kDriverStatuses[pick % kDriverStatuses.size()];
  }
  return input_.ConsumeIntegral<int32_t>();
}

bool HostileDriver::nextWrites() { return input_.ConsumeIntegral<uint8_t>() < 224; }

void HostileDriver::fill(Answer& answer, std::size_t parameter, void* target, std::size_t size) {
  if (size == 0) {
    return;
  }
  std::vector<uint8_t> bytes = input_.ConsumeBytes<uint8_t>(size);
  bytes.resize(size);
  std::memcpy(target, bytes.data(), size);
  answer.writes.push_back({parameter, std::move(bytes)});
}

void HostileDriver::checkHandle(const void* handle) const {
  VEL_FUZZ_CHECK(handle == expectedHandle_);
}

Answer& HostileDriver::beginAnswer(Export entry) {
  Answer& answer = answers_.emplace_back();
  answer.entry = entry;
  return answer;
}

std::size_t HostileDriver::calls(Export entry) const {
  return static_cast<std::size_t>(std::count_if(
      answers_.begin(), answers_.end(), [entry](const Answer& a) { return a.entry == entry; }));
}

const Answer* HostileDriver::last(Export entry) const {
  const auto found = std::find_if(answers_.rbegin(), answers_.rend(),
                                  [entry](const Answer& a) { return a.entry == entry; });
  return found == answers_.rend() ? nullptr : &*found;
}

namespace {

// The library is marked loaded, so none of these may ever be reached.
[[noreturn]] void platformCalled(const char* what) {
  std::fprintf(stderr, "hostile driver: the loader made a platform call: %s\n", what);
  __builtin_trap();
}
void* noLoad() { platformCalled("load"); }
// The hostile driver's table is complete, our own additions included, so no look-up is due; one
// of an addition finds nothing, as in a driver without them, and any other is a fault.
void* noSymbol(void*, const char* name) {
#define VEL_DRIVER_EXPORT(exportName, variable, parameters, arguments) \
  if (std::strcmp(name, #exportName) == 0) {                           \
    return nullptr;                                                    \
  }
#include "abi/driver_optional_exports.def"
#undef VEL_DRIVER_EXPORT
  platformCalled("symbol");
}
void noRelease(void*) { platformCalled("release"); }
std::string noLoadFailure() { platformCalled("load failure"); }
std::string noLocation(void*) { platformCalled("location"); }

constexpr Driver::PlatformLibraryApi kNoPlatform{&noLoad, &noSymbol, &noRelease, &noLoadFailure,
                                                 &noLocation};

// Stands for the loaded library; nobody looks behind the handle.
char loadedLibrary;

}  // namespace

void installHostileDriver() {
  Driver::useLibraryApi(&kNoPlatform);
  Driver::hVELDRV32API = &loadedLibrary;
#define VEL_DRIVER_EXPORT(exportName, variable, parameters, arguments) \
  Driver::variable = &Fake<Export::exportName>::answer;
#include "abi/driver_exports.def"
#include "abi/driver_optional_exports.def"
#undef VEL_DRIVER_EXPORT
}

void useHostileDriver(HostileDriver* driver) { activeDriver = driver; }

HostileDriver& hostileDriver() {
  VEL_FUZZ_CHECK(activeDriver != nullptr);
  return *activeDriver;
}

}  // namespace Vel::Fuzz
