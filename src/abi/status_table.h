#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <vel/Enumerations.h>

// Every status code by name. The names are listed once, below; the numbers are the public
// enumerators', so neither is typed twice.
namespace Vel::Abi {

namespace Pub = Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

struct StatusEntry {
  std::string_view name;
  Pub::eErrorCodesCanChannel code;
};

// In the order of the enumeration. VEL_ABI_STATUSES(X) calls X(name) once per enumerator.
#define VEL_ABI_STATUSES(X)            \
  X(CAN_SUCCESS)                       \
  X(CAN_RX_TIMEOUT)                    \
  X(CAN_TX_TIMEOUT)                    \
  X(CAN_CONTR_BUSOFF)                  \
  X(CAN_NO_ID_ENABLED)                 \
  X(CAN_ID_ALREADY_ENABLED)            \
  X(CAN_ID_NOT_ENABLED)                \
  X(CAN_INVALID_PARAMETER)             \
  X(CAN_INVALID_HANDLE)                \
  X(CAN_TOO_MANY_HANDLES)              \
  X(CAN_INIT_ERROR)                    \
  X(CAN_RESET_ERROR)                   \
  X(CAN_DRIVER_ERROR)                  \
  X(CAN_DLL_ALREADY_INIT)              \
  X(CAN_CHANNEL_NOT_INITIALIZED)       \
  X(CAN_TX_ERROR)                      \
  X(CAN_NO_SHAREDMEMORY)               \
  X(CAN_HARDWARE_NOT_FOUND)            \
  X(CAN_INVALID_NETNUMBER)             \
  X(CAN_TOO_MANY_J2534_RANGES)         \
  X(CAN_TOO_MANY_J2534_2_FILTERS)      \
  X(CAN_DRIVER_NOT_INSTALLED)          \
  X(CAN_NO_OWNER_RIGHTS)               \
  X(CAN_FIRMWARE_TOO_OLD)              \
  X(CAN_FIRMWARE_UNSUPPORTED)          \
  X(CAN_FIRMWAREUPDATE_FAILED)         \
  X(CAN_HARDWARE_NOT_SUPPORTED)        \
  X(CAN_FILE_NOT_FOUND)                \
  X(CAN_DEVICE_INFO_NOTAVAILABLE)      \
  X(CAN_DEVICE_NOHW_ADDRESS)           \
  X(CAN_NO_INTERRUPT_EVENT)            \
  X(CAN_NO_INTERRUPT_EVENT_SET)        \
  X(CAN_GET_MUTEX_FAILED)              \
  X(CAN_NO_SHARED_MEMORY)              \
  X(CAN_NET_NOT_AVAILABLE)             \
  X(CAN_SETBAUDRATE_TIMEOUT)           \
  X(CAN_EXE_ALREADYSTARTED)            \
  X(CAN_NOTABLE_TOCREATE_SHAREDMEMORY) \
  X(CAN_HARDWARE_IN_USE)               \
  X(CAN_API_NOT_RUNNING)               \
  X(CAN_HARDWARENOTACTIVE)             \
  X(CAN_NOSUCCESS)                     \
  X(CAN_NO_MEMORY_AVAILABLE)           \
  X(CAN_VALIDATE_ERROR_CH1)            \
  X(CAN_VALIDATE_ERROR_CH2)            \
  X(CAN_NOT_SUPPORTED)                 \
  X(CAN_CANT_LOAD_VELDRV32DLL)         \
  X(CAN_INTERFACEFUNCTION_UNKNOWN)     \
  X(RS232_OPEN_FAILURE)                \
  X(RS232_CLOSE_FAILURE)               \
  X(RS232_READ_FAILURE)                \
  X(RS232_WRITE_FAILURE)               \
  X(RS232_DATA_MISSMATCH)

#define VEL_ABI_STATUS_ENTRY(name) StatusEntry{#name, Pub::name},
inline constexpr std::array kStatuses{VEL_ABI_STATUSES(VEL_ABI_STATUS_ENTRY)};
#undef VEL_ABI_STATUS_ENTRY

// The same list as cases of a switch without default: an enumerator missing from the list
// fails the build (-Wswitch), one listed twice is a duplicate case.
constexpr bool isListedStatus(Pub::eErrorCodesCanChannel code) {
#define VEL_ABI_STATUS_CASE(name) case Pub::name:
  switch (code) {
    VEL_ABI_STATUSES(VEL_ABI_STATUS_CASE)
    return true;
  }
#undef VEL_ABI_STATUS_CASE
  return false;
}

#undef VEL_ABI_STATUSES

// The entry of a status code, or nullptr for a value no enumerator names.
constexpr const StatusEntry* findStatus(int32_t code) {
  for (const StatusEntry& entry : kStatuses) {
    if (entry.code == code) {
      return &entry;
    }
  }
  return nullptr;
}

}  // namespace Vel::Abi
