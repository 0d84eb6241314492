#pragma once

#include <cstdint>

#include <vel/Enumerations.h>

// Driver-side values of the export parameters. Internal: applications use the public
// enumerations, which the channel hands to the driver by a cast, so every driver value must be
// the number of its public twin. Each pair is tied below: a switch without default in each
// direction, so an enumerator added on one side only fails the build (-Wswitch), and a check
// that the pairing keeps every number.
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

// The driver's own: no public twin.
enum e_StateCusShaMemHolder : int32_t {
  e_CUSTOM_SHARED_MEMORY_NOT_HELD = 0,
  e_CUSTOM_SHARED_MEMORY_HELD = 1,
};

namespace Vel::Abi {

namespace Pub = Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

// A value without an enumerator passes through both directions as its number.

constexpr e_FilterMode toDriver(Pub::eFilterModes mode) {
  switch (mode) {
    case Pub::FILTER_MODE_STANDARD:
      return e_FILTER_MODE_STANDARD;
    case Pub::FILTER_MODE_J2534:
      return e_FILTER_MODE_J2534;
    case Pub::FILTER_MODE_EXTENDED:
      return e_FILTER_MODE_EXTENDED;
    case Pub::FILTER_MODE_J2534_2:
      return e_FILTER_MODE_J2534_2;
    case Pub::FILTER_MODE_NOFILTER:
      return e_FILTER_MODE_NOFILTER;
  }
  return static_cast<e_FilterMode>(mode);
}

constexpr Pub::eFilterModes toPublic(e_FilterMode mode) {
  switch (mode) {
    case e_FILTER_MODE_STANDARD:
      return Pub::FILTER_MODE_STANDARD;
    case e_FILTER_MODE_J2534:
      return Pub::FILTER_MODE_J2534;
    case e_FILTER_MODE_EXTENDED:
      return Pub::FILTER_MODE_EXTENDED;
    case e_FILTER_MODE_J2534_2:
      return Pub::FILTER_MODE_J2534_2;
    case e_FILTER_MODE_NOFILTER:
      return Pub::FILTER_MODE_NOFILTER;
  }
  return static_cast<Pub::eFilterModes>(mode);
}

constexpr e_J2534Mode toDriver(Pub::eJ2534Modes mode) {
  switch (mode) {
    case Pub::J2534_MODE_EXCL:
      return e_J2534_MODE_EXCL;
    case Pub::J2534_MODE_INCL:
      return e_J2534_MODE_INCL;
  }
  return static_cast<e_J2534Mode>(mode);
}

constexpr Pub::eJ2534Modes toPublic(e_J2534Mode mode) {
  switch (mode) {
    case e_J2534_MODE_EXCL:
      return Pub::J2534_MODE_EXCL;
    case e_J2534_MODE_INCL:
      return Pub::J2534_MODE_INCL;
  }
  return static_cast<Pub::eJ2534Modes>(mode);
}

constexpr e_TimeoutType toDriver(Pub::eTimeoutTypes type) {
  switch (type) {
    case Pub::TIMEOUT_TYPE_RX:
      return e_TIMEOUT_TYPE_RX;
    case Pub::TIMEOUT_TYPE_TX:
      return e_TIMEOUT_TYPE_TX;
  }
  return static_cast<e_TimeoutType>(type);
}

constexpr Pub::eTimeoutTypes toPublic(e_TimeoutType type) {
  switch (type) {
    case e_TIMEOUT_TYPE_RX:
      return Pub::TIMEOUT_TYPE_RX;
    case e_TIMEOUT_TYPE_TX:
      return Pub::TIMEOUT_TYPE_TX;
  }
  return static_cast<Pub::eTimeoutTypes>(type);
}

constexpr e_filteredBusload toDriver(Pub::eFilteredBusload mode) {
  switch (mode) {
    case Pub::FILTERED_BUSLOAD_OFF:
      return e_FILTERED_BUSLOAD_OFF;
    case Pub::FILTERED_BUSLOAD_HW_FILTER:
      return e_FILTERED_BUSLOAD_HW_FILTER;
    case Pub::FILTERED_BUSLOAD_HW_SW_FILTER:
      return e_FILTERED_BUSLOAD_HW_SW_FILTER;
  }
  return static_cast<e_filteredBusload>(mode);
}

constexpr Pub::eFilteredBusload toPublic(e_filteredBusload mode) {
  switch (mode) {
    case e_FILTERED_BUSLOAD_OFF:
      return Pub::FILTERED_BUSLOAD_OFF;
    case e_FILTERED_BUSLOAD_HW_FILTER:
      return Pub::FILTERED_BUSLOAD_HW_FILTER;
    case e_FILTERED_BUSLOAD_HW_SW_FILTER:
      return Pub::FILTERED_BUSLOAD_HW_SW_FILTER;
  }
  return static_cast<Pub::eFilteredBusload>(mode);
}

constexpr e_canLevelMode toDriver(Pub::eCanLevelMode mode) {
  switch (mode) {
    case Pub::CAN_LEVEL_DOMINANT:
      return e_CAN_LEVEL_DOMINANT;
    case Pub::CAN_LEVEL_RECESSIVE:
      return e_CAN_LEVEL_RECESSIVE;
  }
  return static_cast<e_canLevelMode>(mode);
}

constexpr Pub::eCanLevelMode toPublic(e_canLevelMode mode) {
  switch (mode) {
    case e_CAN_LEVEL_DOMINANT:
      return Pub::CAN_LEVEL_DOMINANT;
    case e_CAN_LEVEL_RECESSIVE:
      return Pub::CAN_LEVEL_RECESSIVE;
  }
  return static_cast<Pub::eCanLevelMode>(mode);
}

// True when both directions keep the number of every value from first to last, named or not:
// a twin with another number, or a pairing that crosses two enumerators, fails it.
template <class Public, class Driver>
constexpr bool twinsKeepNumbers(int32_t first, int32_t last) {
  for (int32_t value = first; value <= last; ++value) {
    const auto publicValue = static_cast<Public>(value);
    const auto driverValue = static_cast<Driver>(value);
    if (static_cast<int32_t>(toDriver(publicValue)) != value ||
        static_cast<int32_t>(toPublic(driverValue)) != value) {
      return false;
    }
  }
  return true;
}

// The ranges reach past every enumerator on both sides.
static_assert(twinsKeepNumbers<Pub::eFilterModes, e_FilterMode>(-2, 8));
static_assert(twinsKeepNumbers<Pub::eJ2534Modes, e_J2534Mode>(-2, 8));
static_assert(twinsKeepNumbers<Pub::eTimeoutTypes, e_TimeoutType>(-2, 8));
static_assert(twinsKeepNumbers<Pub::eFilteredBusload, e_filteredBusload>(-2, 8));
static_assert(twinsKeepNumbers<Pub::eCanLevelMode, e_canLevelMode>(-2, 8));

}  // namespace Vel::Abi
