#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include <vel/Enumerations.h>
#include "abi/driver_enums.h"

namespace {

using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

// Any driver value, named or not, must fit, so every enumeration is exactly 32 bits and signed.
template <class... Enums>
constexpr bool allInt32 = (std::is_same_v<std::underlying_type_t<Enums>, int32_t> && ...);

static_assert(allInt32<eErrorCodesCanChannel, eNetNumbers, eBaudrates, eEcho, eFilterModes,
                       eTimeoutTypes, eJ2534Modes, eFilteredBusload, eCanLevelMode, eAllIds>);
static_assert(allInt32<e_FilterMode, e_J2534Mode, e_TimeoutType, e_filteredBusload, e_canLevelMode,
                       e_StateCusShaMemHolder>);
// Enumerators are used unqualified, so the enumerations must stay unscoped.
static_assert(std::is_convertible_v<eErrorCodesCanChannel, int32_t>);
static_assert(std::is_convertible_v<eNetNumbers, int32_t>);

struct EnumeratorCase {
  const char* name;
  int32_t actual;
  int32_t expected;
};

// A sample of each enumeration, weighted to the values that are easy to get wrong: the gaps,
// the near twins, the out-of-order ones and the K-Line rates that are bit rates, not codes.
const EnumeratorCase kEnumerators[] = {
    {"CAN_SUCCESS", CAN_SUCCESS, 0},
    {"CAN_FILE_NOT_FOUND", CAN_FILE_NOT_FOUND, -27},
    {"CAN_NO_SHAREDMEMORY", CAN_NO_SHAREDMEMORY, -16},
    {"CAN_NO_SHARED_MEMORY", CAN_NO_SHARED_MEMORY, -105},
    {"CAN_API_NOT_RUNNING", CAN_API_NOT_RUNNING, -111},
    {"CAN_HARDWARENOTACTIVE", CAN_HARDWARENOTACTIVE, -200},
    {"CAN_NOSUCCESS", CAN_NOSUCCESS, -65536},
    {"CAN_NO_MEMORY_AVAILABLE", CAN_NO_MEMORY_AVAILABLE, -300},
    {"CAN_INTERFACEFUNCTION_UNKNOWN", CAN_INTERFACEFUNCTION_UNKNOWN, -305},
    {"RS232_DATA_MISSMATCH", RS232_DATA_MISSMATCH, -1004},
    {"ORMA_PCI_1_CH1", ORMA_PCI_1_CH1, 0},
    {"TELVA_2_CH1", TELVA_2_CH1, 18},
    {"VIRTUAL_DEVICE_1_CH1", VIRTUAL_DEVICE_1_CH1, 27},
    {"EXT_VENDOR_B_CH1", EXT_VENDOR_B_CH1, 60},
    {"FENRA_1_CH4", FENRA_1_CH4, 75},
    {"VALTO_CH1", VALTO_CH1, 105},
    {"WIFI_UNIT_CH1", WIFI_UNIT_CH1, 132},
    {"NO_NET_NUMBER", NO_NET_NUMBER, 100},
    {"KBITS1000", KBITS1000, 0},
    {"KBITS500", KBITS500, 2},
    {"KBITS50", KBITS50, 6},
    {"KLINE6400", KLINE6400, 6400},
    {"KLINE10400", KLINE10400, 10400},
    {"KLINE115200", KLINE115200, 115200},
    {"ECHO_ON", ECHO_ON, 1},
    {"FILTER_MODE_NOFILTER", FILTER_MODE_NOFILTER, 4},
    {"FILTER_MODE_J2534_2", FILTER_MODE_J2534_2, 3},
    {"TIMEOUT_TYPE_TX", TIMEOUT_TYPE_TX, 1},
    {"J2534_MODE_INCL", J2534_MODE_INCL, 1},
    {"FILTERED_BUSLOAD_HW_SW_FILTER", FILTERED_BUSLOAD_HW_SW_FILTER, 2},
    {"CAN_LEVEL_RECESSIVE", CAN_LEVEL_RECESSIVE, 1},
    {"ALL_IDS_ENABLED", ALL_IDS_ENABLED, 1},
    {"e_FILTER_MODE_NOFILTER", e_FILTER_MODE_NOFILTER, 4},
    {"e_FILTERED_BUSLOAD_HW_SW_FILTER", e_FILTERED_BUSLOAD_HW_SW_FILTER, 2},
};

TEST(Enumerations, EnumeratorsHaveTheDriversNumbers) {
  for (const auto& enumerator : kEnumerators) {
    EXPECT_EQ(enumerator.actual, enumerator.expected) << enumerator.name;
  }
}

}  // namespace
