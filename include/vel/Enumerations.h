#pragma once

/// \file
/// The enumerations of the interface: statuses, nets, baud rates and the operations' modes.
///
/// Every enumeration is unscoped with a signed 32-bit underlying type, so a variable holds any
/// driver value, named or not, and enumerators are used unqualified. Their values are the
/// driver's numbering and reach it unchanged. StatusName(), NetName() and BaudrateName() give
/// the enumerators' names as text.

#include <cstdint>

namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes {

/// \brief The status of every channel operation.
///
/// CAN_SUCCESS (0) is success. Every other value is the driver's status passed on unchanged
/// (also one that no enumerator names, such as a status of a newer driver: show it by its
/// number), or one of the few the library makes itself: CAN_INVALID_PARAMETER,
/// CAN_NO_MEMORY_AVAILABLE (CCanChannel lists where). The meanings below are those the names
/// carry; when a driver gives which is the driver's. Note the near twins CAN_NO_SHAREDMEMORY
/// (-16) and CAN_NO_SHARED_MEMORY (-105).
enum eErrorCodesCanChannel : int32_t {
  CAN_SUCCESS = 0,              ///< Success.
  CAN_RX_TIMEOUT = -1,          ///< Nothing received within the receive time-out (or a wait that
                                ///< CanBreakcanRead() ended).
  CAN_TX_TIMEOUT = -2,          ///< A transmission not done within the transmit time-out.
  CAN_CONTR_BUSOFF = -3,        ///< The CAN controller is bus-off.
  CAN_NO_ID_ENABLED = -4,       ///< No identifier is enabled.
  CAN_ID_ALREADY_ENABLED = -5,  ///< The identifier is enabled already.
  CAN_ID_NOT_ENABLED = -6,      ///< The identifier is not enabled.
  CAN_INVALID_PARAMETER = -7,   ///< A parameter the driver refuses; also made by the library for a
                                ///< count or buffer that does not fit.
  CAN_INVALID_HANDLE = -8,      ///< The channel holds no valid handle (not open, or closed).
  CAN_TOO_MANY_HANDLES = -9,    ///< The driver has no handle left for another channel.
  CAN_INIT_ERROR = -10,         ///< The driver or the hardware failed to initialise.
  CAN_RESET_ERROR = -11,        ///< A reset of the hardware failed.
  CAN_DRIVER_ERROR = -12,       ///< An error inside the driver.
  CAN_DLL_ALREADY_INIT = -13,   ///< The driver library is initialised already.
  CAN_CHANNEL_NOT_INITIALIZED = -14,  ///< The channel is not initialised.
  CAN_TX_ERROR = -15,                 ///< A transmission failed.
  CAN_NO_SHAREDMEMORY =
      -16,  ///< No shared memory (not to be confused with CAN_NO_SHARED_MEMORY, -105).
  CAN_HARDWARE_NOT_FOUND = -17,        ///< The hardware was not found.
  CAN_INVALID_NETNUMBER = -18,         ///< No device has the net number.
  CAN_TOO_MANY_J2534_RANGES = -19,     ///< No room for another J2534 range filter.
  CAN_TOO_MANY_J2534_2_FILTERS = -20,  ///< No room for another J2534 mask-and-pattern filter.
  CAN_DRIVER_NOT_INSTALLED = -21,      ///< The device driver is not installed.
  CAN_NO_OWNER_RIGHTS = -22,  ///< The channel lacks the rights the operation needs: it does not own
                              ///< the net, or holds no EEPROM access.
  CAN_FIRMWARE_TOO_OLD = -23,           ///< The device's firmware is too old.
  CAN_FIRMWARE_UNSUPPORTED = -24,       ///< The firmware image is not supported.
  CAN_FIRMWAREUPDATE_FAILED = -25,      ///< The firmware update failed.
  CAN_HARDWARE_NOT_SUPPORTED = -26,     ///< The hardware is not supported.
  CAN_FILE_NOT_FOUND = -27,             ///< The file was not found.
  CAN_DEVICE_INFO_NOTAVAILABLE = -100,  ///< No device information is available.
  CAN_DEVICE_NOHW_ADDRESS = -101,       ///< The device has no hardware address.
  CAN_NO_INTERRUPT_EVENT = -102,        ///< No interrupt event.
  CAN_NO_INTERRUPT_EVENT_SET = -103,    ///< No interrupt event is set.
  CAN_GET_MUTEX_FAILED = -104,          ///< The driver could not take a lock.
  CAN_NO_SHARED_MEMORY = -105,     ///< The driver's shared memory cannot be had (not to be confused
                                   ///< with CAN_NO_SHAREDMEMORY, -16).
  CAN_NET_NOT_AVAILABLE = -106,    ///< The net is not available.
  CAN_SETBAUDRATE_TIMEOUT = -107,  ///< Setting the baud rate timed out.
  CAN_EXE_ALREADYSTARTED = -108,   ///< The program is started already.
  CAN_NOTABLE_TOCREATE_SHAREDMEMORY = -109,  ///< A shared memory could not be created.
  CAN_HARDWARE_IN_USE = -110,                ///< The hardware is in use.
  CAN_API_NOT_RUNNING = -111,                ///< The driver's service is not running.
  CAN_HARDWARENOTACTIVE = -200,              ///< The hardware is not active.
  CAN_NOSUCCESS = -65536,                    ///< No success, for no more particular reason.
  CAN_NO_MEMORY_AVAILABLE = -300,  ///< No memory: made by the library when a batch of messages or
                                   ///< the device list gets no working buffer.
  CAN_VALIDATE_ERROR_CH1 = -301,   ///< Validation of channel 1 failed.
  CAN_VALIDATE_ERROR_CH2 = -302,   ///< Validation of channel 2 failed.
  CAN_NOT_SUPPORTED = -303,        ///< The operation is not supported.
  CAN_CANT_LOAD_VELDRV32DLL =
      -304,  ///< VELDRV32.dll cannot be loaded. The library reports that by an exception of the
             ///< constructor instead; velcan shows it as this status.
  CAN_INTERFACEFUNCTION_UNKNOWN = -305,  ///< The interface function is unknown.
  RS232_OPEN_FAILURE = -1000,            ///< A serial port could not be opened.
  RS232_CLOSE_FAILURE = -1001,           ///< A serial port could not be closed.
  RS232_READ_FAILURE = -1002,            ///< Reading from a serial port failed.
  RS232_WRITE_FAILURE = -1003,           ///< Writing to a serial port failed.
  RS232_DATA_MISSMATCH = -1004,          ///< Data from a serial port did not match.
};

/// \brief The driver's net numbers, passed to the driver unchanged.
///
/// Each device has a block of three numbers, so net / 3 is the device number
/// (CCanChannel::CanFlashDevice() relies on it); families with fewer nets a device leave the
/// rest of each block free. FENRA_1 has four nets, 72 to 75. The virtual devices and the
/// K-Line unit are what the simulator offers besides the hardware's nets.
enum eNetNumbers : int32_t {
  ORMA_PCI_1_CH1 = 0,         ///< Net 1 of ORMA_PCI_1 (device 0).
  ORMA_PCI_1_CH2 = 1,         ///< Net 2 of ORMA_PCI_1 (device 0).
  ORMA_PCI_1_CH3 = 2,         ///< Net 3 of ORMA_PCI_1 (device 0).
  ORMA_PCI_2_CH1 = 3,         ///< Net 1 of ORMA_PCI_2 (device 1).
  ORMA_PCI_2_CH2 = 4,         ///< Net 2 of ORMA_PCI_2 (device 1).
  ORMA_PCI_2_CH3 = 5,         ///< Net 3 of ORMA_PCI_2 (device 1).
  ORMA_PCI_3_CH1 = 6,         ///< Net 1 of ORMA_PCI_3 (device 2).
  ORMA_PCI_3_CH2 = 7,         ///< Net 2 of ORMA_PCI_3 (device 2).
  ORMA_PCI_3_CH3 = 8,         ///< Net 3 of ORMA_PCI_3 (device 2).
  ORMA_PCI_4_CH1 = 9,         ///< Net 1 of ORMA_PCI_4 (device 3).
  ORMA_PCI_4_CH2 = 10,        ///< Net 2 of ORMA_PCI_4 (device 3).
  ORMA_PCI_4_CH3 = 11,        ///< Net 3 of ORMA_PCI_4 (device 3).
  ORMA_PCI_5_CH1 = 12,        ///< Net 1 of ORMA_PCI_5 (device 4).
  ORMA_PCI_5_CH2 = 13,        ///< Net 2 of ORMA_PCI_5 (device 4).
  ORMA_PCI_5_CH3 = 14,        ///< Net 3 of ORMA_PCI_5 (device 4).
  TELVA_1_CH1 = 15,           ///< Net 1 of TELVA_1 (device 5).
  TELVA_1_CH2 = 16,           ///< Net 2 of TELVA_1 (device 5).
  TELVA_2_CH1 = 18,           ///< Net 1 of TELVA_2 (device 6).
  TELVA_2_CH2 = 19,           ///< Net 2 of TELVA_2 (device 6).
  DUSKO_1_CH1 = 21,           ///< Net 1 of DUSKO_1 (device 7).
  DUSKO_1_CH2 = 22,           ///< Net 2 of DUSKO_1 (device 7).
  DUSKO_2_CH1 = 24,           ///< Net 1 of DUSKO_2 (device 8).
  DUSKO_2_CH2 = 25,           ///< Net 2 of DUSKO_2 (device 8).
  VIRTUAL_DEVICE_1_CH1 = 27,  ///< Net 1 of the virtual device 1 (device 9).
  VIRTUAL_DEVICE_1_CH2 = 28,  ///< Net 2 of the virtual device 1 (device 9).
  VIRTUAL_DEVICE_2_CH1 = 30,  ///< Net 1 of the virtual device 2 (device 10).
  VIRTUAL_DEVICE_2_CH2 = 31,  ///< Net 2 of the virtual device 2 (device 10).
  VIRTUAL_DEVICE_3_CH1 = 33,  ///< Net 1 of the virtual device 3 (device 11).
  VIRTUAL_DEVICE_3_CH2 = 34,  ///< Net 2 of the virtual device 3 (device 11).
  VIRTUAL_DEVICE_4_CH1 = 36,  ///< Net 1 of the virtual device 4 (device 12).
  VIRTUAL_DEVICE_4_CH2 = 37,  ///< Net 2 of the virtual device 4 (device 12).
  VIRTUAL_DEVICE_5_CH1 = 39,  ///< Net 1 of the virtual device 5 (device 13).
  VIRTUAL_DEVICE_5_CH2 = 40,  ///< Net 2 of the virtual device 5 (device 13).
  EXT_VENDOR_A_CH1 = 57,      ///< Net 1 of EXT_VENDOR_A (device 19).
  EXT_VENDOR_B_CH1 = 60,      ///< Net 1 of EXT_VENDOR_B (device 20).
  FENRA_1_CH1 = 72,           ///< Net 1 of FENRA_1 (device 24).
  FENRA_1_CH2 = 73,           ///< Net 2 of FENRA_1 (device 24).
  FENRA_1_CH3 = 74,           ///< Net 3 of FENRA_1 (device 24).
  FENRA_1_CH4 = 75,           ///< Net 4 of FENRA_1 (device 25).
  KAPRI_CH1 = 90,             ///< Net 1 of KAPRI (device 30).
  KAPRI_CH2 = 91,             ///< Net 2 of KAPRI (device 30).
  VALTO_CH1 = 105,            ///< Net 1 of VALTO (device 35).
  KLINE_UNIT_CH1 = 117,       ///< Net 1 of KLINE_UNIT (device 39).
  KLINE_UNIT_CH2 = 118,       ///< Net 2 of KLINE_UNIT (device 39).
  KLINE_UNIT_CH3 = 119,       ///< Net 3 of KLINE_UNIT (device 39).
  WIFI_UNIT_CH1 = 132,        ///< Net 1 of WIFI_UNIT (device 44).
  NO_NET_NUMBER = 100,        ///< Stands for no net; passed to the driver like any other number.
};

/// \brief The driver's baud-rate codes: CAN rates are the codes 0 to 6, K-Line rates carry
/// their bit rate as value.
///
/// BaudrateBitRate() gives the bit rate of each, ParseBaudrate() the code for a rate as users
/// type it ("500k").
enum eBaudrates : int32_t {
  KBITS1000 = 0,         ///< 1000 kbit/s (code 0).
  KBITS800 = 1,          ///< 800 kbit/s (code 1).
  KBITS500 = 2,          ///< 500 kbit/s (code 2).
  KBITS250 = 3,          ///< 250 kbit/s (code 3).
  KBITS125 = 4,          ///< 125 kbit/s (code 4).
  KBITS100 = 5,          ///< 100 kbit/s (code 5).
  KBITS50 = 6,           ///< 50 kbit/s (code 6).
  KLINE6400 = 6400,      ///< K-Line at 6400 bit/s.
  KLINE9600 = 9600,      ///< K-Line at 9600 bit/s.
  KLINE10400 = 10400,    ///< K-Line at 10400 bit/s.
  KLINE57600 = 57600,    ///< K-Line at 57600 bit/s.
  KLINE115200 = 115200,  ///< K-Line at 115200 bit/s.
};

/// Whether a channel receives the frames it sends itself (CCanChannel::CanOpen()).
enum eEcho : int32_t {
  ECHO_OFF = 0,  ///< The channel does not receive its own frames.
  ECHO_ON = 1,   ///< The channel receives its own frames too.
};

/// What decides which received frames pass (CCanChannel::CanSetFilterMode()).
enum eFilterModes : int32_t {
  FILTER_MODE_STANDARD = 0,  ///< The identifier table decides for standard frames.
  FILTER_MODE_J2534 = 1,     ///< The J2534 range filters decide.
  FILTER_MODE_EXTENDED = 2,  ///< The identifier table decides for extended frames.
  FILTER_MODE_J2534_2 = 3,   ///< The J2534 mask-and-pattern filters decide.
  FILTER_MODE_NOFILTER = 4,  ///< Every frame passes.
};

/// Which time-out CCanChannel::CanSetTimeout() and CCanChannel::CanGetTimeout() mean.
enum eTimeoutTypes : int32_t {
  TIMEOUT_TYPE_RX = 0,  ///< The receive time-out.
  TIMEOUT_TYPE_TX = 1,  ///< The transmit time-out.
};

/// Whether a J2534 filter passes or blocks the frames it matches.
enum eJ2534Modes : int32_t {
  J2534_MODE_EXCL = 0,  ///< Exclusive: matching frames are blocked.
  J2534_MODE_INCL = 1,  ///< Inclusive: matching frames pass.
};

/// What the filtered bus load counts (CCanChannel::CanEnableBusloadFiltered()).
enum eFilteredBusload : int32_t {
  FILTERED_BUSLOAD_OFF = 0,        ///< No filtered bus load.
  FILTERED_BUSLOAD_HW_FILTER = 1,  ///< Counts the frames the hardware filters pass.
  FILTERED_BUSLOAD_HW_SW_FILTER =
      2,  ///< Counts the frames the hardware and the software filters pass.
};

/// A bus state, dominant or recessive; no operation takes or returns it.
enum eCanLevelMode : int32_t {
  CAN_LEVEL_DOMINANT = 0,   ///< The dominant bus state.
  CAN_LEVEL_RECESSIVE = 1,  ///< The recessive bus state.
};

/// Whether every identifier is enabled (CCanChannel::CanEnableAllIds()).
enum eAllIds : int32_t {
  ALL_IDS_DISABLED = 0,  ///< Not every identifier is enabled (set: all disabled).
  ALL_IDS_ENABLED = 1,   ///< Every identifier is enabled.
};

}  // namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes
