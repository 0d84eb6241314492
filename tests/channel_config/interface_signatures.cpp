// The public operations of CCanChannel with the exact parameter types applications are promised.
// Calls would still compile after a change to a neighbouring type (uint16_t for uint32_t, a
// pointer for a reference to a count, a value for a const reference), so each operation is
// pinned here by the type of its member pointer: a mismatch fails the build. Only compiled.

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include <vel/VelAPI_Interface.h>

namespace {

using namespace Vel::VelAPI_Interface;
using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

// Selects the overload with exactly these parameters; no conversion can make it fit another.
// Unevaluated, so no platform has to take a library function's address at compile time.
#define VEL_PINNED_OPERATION(name, ...)                                                        \
  static_assert(std::is_member_function_pointer_v<                                             \
                    decltype(static_cast<eErrorCodesCanChannel (CCanChannel::*)(__VA_ARGS__)>( \
                        &CCanChannel::name))>,                                                 \
                #name)

// Life
VEL_PINNED_OPERATION(CanOpen, eNetNumbers, eBaudrates, eEcho, uint32_t, uint32_t,
                     const std::string&);
VEL_PINNED_OPERATION(CanOpen, eNetNumbers, eEcho, uint32_t, uint32_t, const std::string&);
VEL_PINNED_OPERATION(CanClose);

// Frames and K-Line
VEL_PINNED_OPERATION(CanSend, const CCMSG&);
VEL_PINNED_OPERATION(CanSend, std::span<const CCMSG>, uint32_t&);
VEL_PINNED_OPERATION(CanWrite, const CCMSG&);
VEL_PINNED_OPERATION(CanWrite, std::span<const CCMSG>, uint32_t*);
VEL_PINNED_OPERATION(CanConfirmedTransmit, const CCMSG&);
VEL_PINNED_OPERATION(CanConfirmedTransmit, std::span<const CCMSG>, uint32_t*);
VEL_PINNED_OPERATION(CanRead, CCMSG&);
VEL_PINNED_OPERATION(CanRead, std::span<CCMSG>, uint32_t&);
VEL_PINNED_OPERATION(CanReadNoWait, CCMSG&);
VEL_PINNED_OPERATION(CanReadNoWait, std::span<CCMSG>, uint32_t*);
VEL_PINNED_OPERATION(CanBreakcanRead);
VEL_PINNED_OPERATION(CanClearBuffer);
VEL_PINNED_OPERATION(CanSetDriverTimestamps, bool);
VEL_PINNED_OPERATION(CanSendKLine, std::span<const uint8_t>, uint32_t);
VEL_PINNED_OPERATION(CanReadKLine, std::span<uint8_t>, uint32_t*);

// Filters and identifiers
VEL_PINNED_OPERATION(CanSetFilterMode, eFilterModes);
VEL_PINNED_OPERATION(CanGetFilterMode, eFilterModes&);
VEL_PINNED_OPERATION(CanSetFilterJ2534, eJ2534Modes, uint32_t, uint32_t);
VEL_PINNED_OPERATION(CanSetFilterJ2534_2, eJ2534Modes, uint32_t, uint64_t, uint32_t, uint64_t);
VEL_PINNED_OPERATION(CanDeleteFilterJ2534);
VEL_PINNED_OPERATION(CanDeleteFilterJ2534_2);
VEL_PINNED_OPERATION(CanIdAdd, uint32_t);
VEL_PINNED_OPERATION(CanIdDelete, uint32_t);
VEL_PINNED_OPERATION(CanIdAddArray, const CIdArray&);
VEL_PINNED_OPERATION(CanIdDeleteArray);
VEL_PINNED_OPERATION(CanIdStatus, CIdArray&);
VEL_PINNED_OPERATION(CanEnableAllIds, eAllIds);
VEL_PINNED_OPERATION(CanAreAllIdsEnabled, eAllIds&);
VEL_PINNED_OPERATION(CanSetIdOffset, uint32_t);
VEL_PINNED_OPERATION(CanGetIdOffset, uint32_t*);
VEL_PINNED_OPERATION(CanEnableHWExtendedId, bool);

// Baud rate, timing and ownership
VEL_PINNED_OPERATION(CanSetBaudrate, eBaudrates);
VEL_PINNED_OPERATION(CanSetBaudrateForce, eBaudrates);
VEL_PINNED_OPERATION(CanSetTimeout, eTimeoutTypes, uint32_t);
VEL_PINNED_OPERATION(CanGetTimeout, eTimeoutTypes, uint32_t*);
VEL_PINNED_OPERATION(CanSetTxDelay, uint32_t);
VEL_PINNED_OPERATION(CanSetTxTimeout, uint32_t);
VEL_PINNED_OPERATION(CanGetSyncTimer, uint32_t*, int64_t*);
VEL_PINNED_OPERATION(CanGetSystemTime, uint64_t*, uint64_t*);
VEL_PINNED_OPERATION(CanGetDiffTimeLastFrame, uint32_t*);
VEL_PINNED_OPERATION(CanSetOwner);
VEL_PINNED_OPERATION(CanIsNetOwner);

// Diagnostics
VEL_PINNED_OPERATION(CanStatus, CStatusData&);
VEL_PINNED_OPERATION(CanGetCounterExtended, CCounterData&);
VEL_PINNED_OPERATION(CanResetCounter);
VEL_PINNED_OPERATION(CanGetBusloadExtended, CBusload&);
VEL_PINNED_OPERATION(CanGetBusloadFiltered, CBusload&);
VEL_PINNED_OPERATION(CanEnableBusloadFiltered, eFilteredBusload);
VEL_PINNED_OPERATION(CanGetCanLevelHist, bool, CCanLevelHist&);
VEL_PINNED_OPERATION(CanInstruction, uint32_t*);

// Devices and services
VEL_PINNED_OPERATION(CanGetNumberOfConnectedDevices, uint32_t*);
VEL_PINNED_OPERATION(CanGetDeviceList, CDeviceList&);
VEL_PINNED_OPERATION(CanGetHwSerialNumber, uint32_t*);
VEL_PINNED_OPERATION(CanGetEepromAccess, uint32_t, uint32_t*);
VEL_PINNED_OPERATION(CanReadEeprom, uint32_t, uint32_t, uint8_t*);
VEL_PINNED_OPERATION(CanWriteEeprom, uint32_t, uint32_t, const uint8_t*);
VEL_PINNED_OPERATION(CanCloseEepromAccess);
VEL_PINNED_OPERATION(CanFlashDevice, const std::string&);
VEL_PINNED_OPERATION(CanSetVirtual, uint32_t, uint32_t, uint32_t);
VEL_PINNED_OPERATION(CreateCustomSharedMemory, const std::string&, uint32_t, uint32_t, uint32_t);
VEL_PINNED_OPERATION(CanAPIStartApplication);

#undef VEL_PINNED_OPERATION

static_assert(std::is_same_v<decltype(&CCanChannel::Dispose), void (CCanChannel::*)()>);
static_assert(
    std::is_same_v<decltype(&CCanChannel::CanGetDriverTimestamps), bool (CCanChannel::*)() const>);

// One driver channel per object: never copied, never moved.
static_assert(std::is_default_constructible_v<CCanChannel>);
static_assert(!std::is_copy_constructible_v<CCanChannel> &&
              !std::is_copy_assignable_v<CCanChannel>);
static_assert(!std::is_move_constructible_v<CCanChannel> &&
              !std::is_move_assignable_v<CCanChannel>);

}  // namespace
