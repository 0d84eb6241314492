#pragma once

#include <cstdint>

// Driver-side values of the export parameters. Internal: applications use the public
// enumerations, which the channel maps onto these.
enum e_FilterMode : int32_t {
  e_FILTER_MODE_STANDARD = 0,
  e_FILTER_MODE_J2534 = 1,
  e_FILTER_MODE_EXTENDED = 2,
  e_FILTER_MODE_J2534_2 = 3,
  e_FILTER_MODE_NOFILTER = 4,
};

enum e_J2534Mode : int32_t {
  e_J2534_MODE_EXCL = 0,
  e_J2534_MODE_INCL = 1,
};

enum e_TimeoutType : int32_t {
  e_TIMEOUT_TYPE_RX = 0,
  e_TIMEOUT_TYPE_TX = 1,
};

enum e_filteredBusload : int32_t {
  e_FILTERED_BUSLOAD_OFF = 0,
  e_FILTERED_BUSLOAD_HW_FILTER = 1,
  e_FILTERED_BUSLOAD_HW_SW_FILTER = 2,
};

// Declared by the driver interface but used by no export.
enum e_canLevelMode : int32_t {
  e_CAN_LEVEL_DOMINANT = 0,
  e_CAN_LEVEL_RECESSIVE = 1,
};

enum e_StateCusShaMemHolder : int32_t {
  e_CUSTOM_SHARED_MEMORY_NOT_HELD = 0,
  e_CUSTOM_SHARED_MEMORY_HELD = 1,
};
