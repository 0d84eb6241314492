#pragma once

/// \file
/// CCanChannel, the one class through which an application uses a CAN net.

#include <cstdint>
#include <span>
#include <string>

#include "CBusload.h"
#include "CCMSG.h"
#include "CCMSGFD.h"
#include "CCanLevelHist.h"
#include "CCounterData.h"
#include "CDeviceList.h"
#include "CIdArray.h"
#include "CStatusData.h"
#include "Enumerations.h"
#include "VelAPI_Export.h"

namespace Vel::VelAPI_Interface {

/// \brief One CAN net of the driver: open it, send and receive, filter, measure, close it.
///
/// An application makes one CCanChannel per net it uses. The first channel of the process
/// loads the driver library `VELDRV32.dll` (the maker's driver, or our simulator); later ones
/// find it loaded. A channel is opened on a net with CanOpen() and closed with CanClose(),
/// Dispose() or its destructor; it may be opened again after it was closed.
///
/// **Statuses.** Every operation but the constructor, Dispose() and the destructor returns an
/// eErrorCodesCanChannel: CAN_SUCCESS (0) on success, otherwise the driver's status passed on
/// unchanged (also one that no enumerator names), or one of the few statuses the library makes
/// itself, without calling the driver:
/// - CAN_INVALID_PARAMETER for a count or buffer that does not fit, or a null pointer the
///   library itself would have to write through (each operation says which);
/// - CAN_NO_MEMORY_AVAILABLE when a batch of messages or the device list gets no working buffer;
/// - CAN_SUCCESS from the few operations that have nothing to do (a K-Line transfer of length
///   0, a level histogram on a net that has none);
/// - CAN_NOT_SUPPORTED from every CAN FD operation when the driver has no FD (the maker's).
///
/// Each operation below names the statuses it makes itself and those of the driver that are
/// typical for it; which of them a driver gives, and when, is the driver's. The examples
/// "on the simulator" describe our simulator driver (docs/simulator.md).
///
/// **Values passed through.** The library passes numbers to the driver unchanged and rejects
/// none of them: time-outs, delays, identifiers, addresses and modes are the driver's to judge.
/// Times and rates are in the driver's units; each operation says which the simulator uses.
///
/// **Pointers.** A pointer parameter that only passes through to the driver goes to it
/// unchanged, null included; the driver writes or reads through it. The caller passes the
/// address of a variable of the stated width that can be written.
///
/// **A channel that holds no handle** (never opened, or closed) passes a null handle to the
/// driver, which answers as it does for an invalid handle (CAN_INVALID_HANDLE on the
/// simulator). Any operation of the simulator may also answer CAN_NO_SHARED_MEMORY when the
/// shared memory of its bus cannot be had.
///
/// **Threads.** Channels may be constructed on several threads at once. On one channel,
/// CanOpen(), CanClose(), Dispose() and the destructor must not overlap any other operation;
/// whether other operations on one channel may overlap is the driver's matter (the simulator
/// allows it). A data object passed to an operation must not change during the call.
///
/// Not copyable and not movable: a channel owns its driver handle alone.
class VEL_API CCanChannel {
 public:
  /// \name Short names of the data classes and enumerations
  /// The types of the operations' parameters, also reached as CCanChannel::CCMSG and the like.
  ///@{
  using CCMSG = VelAPI_InterfaceTypes::CCMSG;                                  ///< Shorthand.
  using CCMSGFD = VelAPI_InterfaceTypes::CCMSGFD;                              ///< Shorthand.
  using CBusload = VelAPI_InterfaceTypes::CBusload;                            ///< Shorthand.
  using CCanLevelHist = VelAPI_InterfaceTypes::CCanLevelHist;                  ///< Shorthand.
  using CCounterData = VelAPI_InterfaceTypes::CCounterData;                    ///< Shorthand.
  using CDeviceList = VelAPI_InterfaceTypes::CDeviceList;                      ///< Shorthand.
  using CIdArray = VelAPI_InterfaceTypes::CIdArray;                            ///< Shorthand.
  using CStatusData = VelAPI_InterfaceTypes::CStatusData;                      ///< Shorthand.
  using eAllIds = VelAPI_InterfaceTypes::eAllIds;                              ///< Shorthand.
  using eBaudrates = VelAPI_InterfaceTypes::eBaudrates;                        ///< Shorthand.
  using eEcho = VelAPI_InterfaceTypes::eEcho;                                  ///< Shorthand.
  using eErrorCodesCanChannel = VelAPI_InterfaceTypes::eErrorCodesCanChannel;  ///< Shorthand.
  using eFilterModes = VelAPI_InterfaceTypes::eFilterModes;                    ///< Shorthand.
  using eFilteredBusload = VelAPI_InterfaceTypes::eFilteredBusload;            ///< Shorthand.
  using eJ2534Modes = VelAPI_InterfaceTypes::eJ2534Modes;                      ///< Shorthand.
  using eNetNumbers = VelAPI_InterfaceTypes::eNetNumbers;                      ///< Shorthand.
  using eTimeoutTypes = VelAPI_InterfaceTypes::eTimeoutTypes;                  ///< Shorthand.
  ///@}

  /// \name Life
  ///@{

  /// \brief A closed channel. Loads `VELDRV32.dll` if no channel of the process has yet.
  ///
  /// The library is loaded by its bare file name, so the platform's library search decides
  /// which driver is used: a `VELDRV32.dll` first on `LD_LIBRARY_PATH` (Linux) or in the
  /// application's folder or on `PATH` (Windows), otherwise the simulator installed with the
  /// library. Once loaded, it stays loaded until the process ends.
  /// \throws char* "CanNotLoadQxApi" when no library can be loaded or the one found lacks one
  ///   of the driver's 58 exports; LastLoadError() then says why. The next construction tries
  ///   the load again.
  CCanChannel();
  /// Closes the held handle, if any, as Dispose() does.
  ~CCanChannel();
  CCanChannel(const CCanChannel&) = delete;             ///< Not copyable: the handle is one.
  CCanChannel& operator=(const CCanChannel&) = delete;  ///< Not copyable: the handle is one.
  CCanChannel(CCanChannel&&) = delete;                  ///< Not movable.
  CCanChannel& operator=(CCanChannel&&) = delete;       ///< Not movable.

  /// \brief Closes the held handle, if any; the driver's status is discarded.
  ///
  /// Makes no driver call on a channel that holds no handle, so calling it twice, or after
  /// CanClose(), is harmless.
  void Dispose();

  /// \brief Opens the net, sets its baud rate and switches the driver's filtering off.
  ///
  /// Three driver calls in turn: open, force the baud rate (as CanSetBaudrateForce() does),
  /// set filter mode FILTER_MODE_NOFILTER; the first that fails ends the chain. The channel
  /// keeps the handle the open gave, also when a later step failed, so that CanClose() or the
  /// destructor closes it. A channel that holds a handle closes it first.
  /// \param eNetNumber the net to open; passed to the driver unchanged, NO_NET_NUMBER too
  /// \param eBaudrate the baud rate to set: a CAN code (KBITS500) or a K-Line rate
  ///   (KLINE10400)
  /// \param eEchoOnOff ECHO_ON to receive the channel's own frames as well
  /// \param ulTxTimeout how long a transmission may wait, in the driver's unit (milliseconds
  ///   on the simulator)
  /// \param ulRxTimeout how long CanRead() waits for a frame, in the driver's unit
  ///   (milliseconds on the simulator)
  /// \param strApplicationame the application's name, handed to the driver as 8-bit text
  /// \return CAN_SUCCESS, or the first failing driver status, such as
  ///   CAN_INVALID_NETNUMBER (no device has the net), CAN_TOO_MANY_HANDLES,
  ///   CAN_HARDWARE_NOT_FOUND, CAN_HARDWARE_IN_USE, or CAN_INVALID_PARAMETER (a rate the net
  ///   does not take: a K-Line rate on a CAN net, on the simulator)
  /// \throws char* "CAN-Open fehlgeschlagen!" when the driver's open call raises an exception;
  ///   the channel then holds no handle and keeps its net number.
  eErrorCodesCanChannel CanOpen(eNetNumbers eNetNumber, eBaudrates eBaudrate, eEcho eEchoOnOff,
                                uint32_t ulTxTimeout, uint32_t ulRxTimeout,
                                const std::string& strApplicationame);
  /// \brief Opens the net at the rate and filters it already has.
  ///
  /// One driver call; neither the baud rate nor the filter mode is set. A channel that holds a
  /// handle closes it first. An exception of the driver passes to the caller unchanged.
  /// \param eNetNumber the net to open, passed to the driver unchanged
  /// \param eEchoOnOff ECHO_ON to receive the channel's own frames as well
  /// \param ulTxTimeout transmit time-out, in the driver's unit (milliseconds on the simulator)
  /// \param ulRxTimeout receive time-out, in the driver's unit (milliseconds on the simulator)
  /// \param strApplicationame the application's name, handed to the driver as 8-bit text
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_NETNUMBER,
  ///   CAN_TOO_MANY_HANDLES, CAN_HARDWARE_NOT_FOUND
  eErrorCodesCanChannel CanOpen(eNetNumbers eNetNumber, eEcho eEchoOnOff, uint32_t ulTxTimeout,
                                uint32_t ulRxTimeout, const std::string& strApplicationame);
  /// \brief Closes the channel's handle; the channel holds none afterwards, whatever the status.
  ///
  /// The net number stays, for the operations that read it (CanFlashDevice()). On a channel
  /// that holds no handle the driver is asked to close a null handle.
  /// \return the driver's status: CAN_SUCCESS, or CAN_INVALID_HANDLE for no open handle
  eErrorCodesCanChannel CanClose();
  ///@}

  /// \name Frames
  /// The three ways of sending differ in the driver: CanSend() hands frames to the driver,
  /// CanWrite() takes the driver's write path, and CanConfirmedTransmit() returns only when
  /// the frames are on the bus (on the simulator: once another node at the rate can receive
  /// them). The array forms move a batch in one driver call; their count says how many leading
  /// elements are sent, or how many messages may be received at most, and must not exceed the
  /// span's size.
  ///@{

  /// \brief Sends one message.
  /// \param cmsgMessage the message; its MsgLost and Tstamp do not reach the driver
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_TX_TIMEOUT, CAN_TX_ERROR,
  ///   CAN_CONTR_BUSOFF, CAN_INVALID_HANDLE, CAN_INVALID_PARAMETER (on the simulator: more than
  ///   8 data bytes, or an identifier too wide for its kind)
  eErrorCodesCanChannel CanSend(const CCMSG& cmsgMessage);
  /// \brief Sends the leading puiLen messages of the span in one driver call.
  /// \param acmsgMessage the messages
  /// \param puiLen in: how many to send; out: what the driver left in its count, after success
  ///   and failure alike (on the simulator, the number sent)
  /// \return CAN_INVALID_PARAMETER (library) when puiLen exceeds the span's size, with nothing
  ///   sent and puiLen unchanged; CAN_NO_MEMORY_AVAILABLE (library) when no buffer for the
  ///   batch can be had; otherwise the driver's status, as for the single form
  eErrorCodesCanChannel CanSend(std::span<const CCMSG> acmsgMessage, uint32_t& puiLen);
  /// \brief Sends one message through the driver's write path.
  /// \param cmsgMessage the message; its MsgLost and Tstamp do not reach the driver
  /// \return the driver's status, as for CanSend(const CCMSG&)
  eErrorCodesCanChannel CanWrite(const CCMSG& cmsgMessage);
  /// \brief Sends the leading *pulLen messages through the driver's write path.
  /// \param acmsgMessage the messages
  /// \param pulLen in: how many to send; out: what the driver left in its count
  /// \return CAN_INVALID_PARAMETER (library) for a null pulLen or a count above the span's
  ///   size, with nothing sent; CAN_NO_MEMORY_AVAILABLE (library); otherwise the driver's
  ///   status, as for CanSend(const CCMSG&)
  eErrorCodesCanChannel CanWrite(std::span<const CCMSG> acmsgMessage, uint32_t* pulLen);
  /// \brief Sends one message and returns once it is on the bus.
  /// \param cmsgMessage the message; its MsgLost and Tstamp do not reach the driver
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_TX_TIMEOUT when no other node
  ///   takes the frame within the transmit time-out, as for CanSend(const CCMSG&)
  eErrorCodesCanChannel CanConfirmedTransmit(const CCMSG& cmsgMessage);
  /// \brief Sends the leading *pulLen messages and returns once they are on the bus.
  /// \param acmsgMessage the messages
  /// \param pulLen in: how many to send; out: what the driver left in its count
  /// \return CAN_INVALID_PARAMETER (library) for a null pulLen or a count above the span's
  ///   size; CAN_NO_MEMORY_AVAILABLE (library); otherwise the driver's status, as for
  ///   CanConfirmedTransmit(const CCMSG&)
  eErrorCodesCanChannel CanConfirmedTransmit(std::span<const CCMSG> acmsgMessage, uint32_t* pulLen);
  /// \brief Receives one message, waiting up to the receive time-out for it.
  /// \param cmsgMessage written only on CAN_SUCCESS: identifier, length, flags, MsgLost and all
  ///   eight data bytes; its Tstamp keeps the value it had, unless CanSetDriverTimestamps()
  ///   asked for the driver's
  /// \return CAN_INVALID_PARAMETER (library) while FD mode is on (CanSetFdMode()), with
  ///   nothing read: a CCMSG cannot hold an FD frame, CanReadFd() can; otherwise the driver's
  ///   status: CAN_SUCCESS, or such as CAN_RX_TIMEOUT (nothing arrived in time, or
  ///   CanBreakcanRead() ended the wait), CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanRead(CCMSG& cmsgMessage);
  /// \brief Receives up to puiLen messages in one driver call, waiting for the first.
  /// \param acmsgMessage the elements to fill, from the first on; after CAN_SUCCESS the first
  ///   puiLen of them hold the messages, the others are untouched
  /// \param puiLen in: the most messages wanted; out, only after CAN_SUCCESS: how many were
  ///   received, never more than were wanted
  /// \return CAN_INVALID_PARAMETER (library) when puiLen exceeds the span's size or while FD
  ///   mode is on, with no element and no count changed; CAN_NO_MEMORY_AVAILABLE (library);
  ///   otherwise the driver's status, as for CanRead(CCMSG&)
  eErrorCodesCanChannel CanRead(std::span<CCMSG> acmsgMessage, uint32_t& puiLen);
  /// \brief Receives one message if one is there, without waiting.
  /// \param acmsgMessage written only on CAN_SUCCESS, as by CanRead(CCMSG&)
  /// \return CAN_INVALID_PARAMETER (library) while FD mode is on, with nothing read; otherwise
  ///   the driver's status: CAN_SUCCESS, or such as CAN_RX_TIMEOUT when no message is waiting
  eErrorCodesCanChannel CanReadNoWait(CCMSG& acmsgMessage);
  /// \brief Receives up to *pulLen messages that are there, without waiting.
  /// \param acmsgMessage the elements to fill, as for CanRead(std::span<CCMSG>, uint32_t&)
  /// \param pulLen in: the most messages wanted; out: after CAN_SUCCESS how many were received,
  ///   after a failure what the driver left there
  /// \return CAN_INVALID_PARAMETER (library) for a null pulLen, a count above the span's size
  ///   or while FD mode is on, with nothing read; CAN_NO_MEMORY_AVAILABLE (library); otherwise
  ///   the driver's status, as for CanReadNoWait(CCMSG&)
  eErrorCodesCanChannel CanReadNoWait(std::span<CCMSG> acmsgMessage, uint32_t* pulLen);
  /// \brief Ends the channel's waiting reads at once.
  ///
  /// On the simulator they return CAN_RX_TIMEOUT; with none waiting, the next waiting read
  /// does not wait.
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanBreakcanRead();
  /// \brief Drops the messages the channel has received and not read yet.
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanClearBuffer();
  ///@}

  /// \name Driver time stamps
  /// The driver stamps every frame it receives; the legacy interface leaves a received
  /// message's Tstamp as the application set it, and so does this library unless a channel is
  /// asked to hand the driver's stamp on.
  ///@{

  /// \brief Whether receptions hand on the driver's time stamp of each message.
  ///
  /// Off when the channel is constructed. While on, CanRead() and CanReadNoWait(), single and
  /// array forms, also set each received message's Tstamp to the driver's time stamp, in the
  /// driver's units (on the simulator the low 32 bits of its bus time in microseconds, the time
  /// at which the frame had fully arrived; CanGetSystemTime() gives that clock). A setting of
  /// this object alone: it makes no driver call and holds across CanOpen() and CanClose().
  /// \param bOn true to hand the driver's time stamps on, false to leave Tstamp as it is
  /// \return CAN_SUCCESS (library), always
  eErrorCodesCanChannel CanSetDriverTimestamps(bool bOn);
  /// \brief The setting of CanSetDriverTimestamps().
  /// \return true while receptions hand on the driver's time stamps; false until set
  bool CanGetDriverTimestamps() const;
  ///@}

  /// \name CAN FD
  /// CAN FD frames (ISO 11898-1:2015): up to 64 data bytes, and a data phase that may run at a
  /// faster data bit rate (the bit-rate switch, BRS). They travel in CCMSGFD messages through
  /// the operations below, beside the classic frames of CanSend() and CanRead(), which stay as
  /// they are. FD is a mode of the channel: off after every CanOpen(), switched with
  /// CanSetFdMode(). While it is off the channel is given no FD frame and counts none as lost;
  /// while it is on, the classic CanRead() and CanReadNoWait() refuse to read, and CanReadFd()
  /// gives classic and FD frames in the order the bus carried them.
  ///
  /// A driver without FD, the maker's among them, answers every operation of this group with
  /// CAN_NOT_SUPPORTED (library), with no driver call; everything else of the channel works
  /// as before. Time-outs, CanBreakcanRead(), CanClearBuffer(), filters, echo and the loss
  /// count apply to FD frames as to classic ones.
  ///
  /// **What a send refuses.** CanSendFd() and CanConfirmedTransmitFd() check every message of
  /// a batch before any reaches the driver and answer CAN_INVALID_PARAMETER (library), with
  /// nothing of the batch sent, for an FD frame (Fd non-zero) whose length is no FD length (0
  /// to 8, 12, 16, 20, 24, 32, 48, 64; see IsFdLength()), an FD frame with Remote set, an FD
  /// frame while FD mode is off, a classic frame with Brs set, or a classic frame of more than
  /// 8 data bytes. Esi is never sent: the controller sets it.
  ///@{

  /// \brief Switches FD mode of this channel on or off, and sets the net's data bit rate.
  ///
  /// The net's nominal bit rate stays the one CanOpen() or CanSetBaudrate() set; the data bit
  /// rate is that of the data phase of FD frames with Brs, and is the net's, shared by every
  /// channel on it. FD mode is this channel's alone.
  /// \param bOn true for FD mode, false for classic
  /// \param ulDataBitRate the data phase's bit rate in bit/s (such as 2000000); 0 keeps the
  ///   net's. On the simulator a net starts at 2000000, and a rate must lie between the channel's
  ///   nominal rate and 10000000.
  /// \return CAN_NOT_SUPPORTED (library) when the driver has no FD; otherwise the driver's
  ///   status: CAN_SUCCESS, or such as CAN_INVALID_PARAMETER (a data bit rate the net cannot
  ///   have, with nothing changed), CAN_NOT_SUPPORTED (a K-Line net), CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanSetFdMode(bool bOn, uint32_t ulDataBitRate);
  /// \brief Reads FD mode and the net's data bit rate back.
  /// \param pbOn written on CAN_SUCCESS: whether FD mode is on
  /// \param pulDataBitRate written on CAN_SUCCESS: the net's data bit rate in bit/s
  /// \return CAN_NOT_SUPPORTED (library) when the driver has no FD; CAN_INVALID_PARAMETER
  ///   (library) for a null pointer, with no driver call; otherwise the driver's status:
  ///   CAN_SUCCESS, or such as CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanGetFdMode(bool* pbOn, uint32_t* pulDataBitRate);
  /// \brief Sends one classic or FD frame.
  /// \param cmsgMessage the message; its Esi, MsgLost and Tstamp do not reach the driver
  /// \return CAN_NOT_SUPPORTED (library) when the driver has no FD; CAN_INVALID_PARAMETER
  ///   (library) for a message the group's rules refuse, with nothing sent; otherwise the
  ///   driver's status: CAN_SUCCESS, or such as CAN_TX_ERROR, CAN_INVALID_PARAMETER
  ///   (an identifier that does not fit its kind), CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanSendFd(const CCMSGFD& cmsgMessage);
  /// \brief Sends the leading *pulLen messages in one driver call.
  /// \param acmsgMessage the messages
  /// \param pulLen in: how many to send; out: what the driver left in its count
  /// \return CAN_NOT_SUPPORTED (library) when the driver has no FD; CAN_INVALID_PARAMETER
  ///   (library) for a null pulLen, a count above the span's size, or any of the messages that
  ///   the group's rules refuse, with nothing sent; CAN_NO_MEMORY_AVAILABLE (library);
  ///   otherwise the driver's status, as for CanSendFd(const CCMSGFD&)
  eErrorCodesCanChannel CanSendFd(std::span<const CCMSGFD> acmsgMessage, uint32_t* pulLen);
  /// \brief Sends one classic or FD frame and returns once it is on the bus.
  /// \param cmsgMessage the message; its Esi, MsgLost and Tstamp do not reach the driver
  /// \return as CanSendFd(const CCMSGFD&), and such as CAN_TX_TIMEOUT when no other node takes
  ///   the frame within the transmit time-out
  eErrorCodesCanChannel CanConfirmedTransmitFd(const CCMSGFD& cmsgMessage);
  /// \brief Sends the leading *pulLen messages and returns once they are on the bus.
  /// \param acmsgMessage the messages
  /// \param pulLen in: how many to send; out: what the driver left in its count
  /// \return as CanSendFd(std::span<const CCMSGFD>, uint32_t*), and such as CAN_TX_TIMEOUT
  eErrorCodesCanChannel CanConfirmedTransmitFd(std::span<const CCMSGFD> acmsgMessage,
                                               uint32_t* pulLen);
  /// \brief Receives one classic or FD frame, waiting up to the receive time-out for it.
  /// \param cmsgMessage written only on CAN_SUCCESS: every value, the driver's time stamp in
  ///   Tstamp included (whatever CanSetDriverTimestamps() says)
  /// \return CAN_NOT_SUPPORTED (library) when the driver has no FD; otherwise the driver's
  ///   status: CAN_SUCCESS, or such as CAN_RX_TIMEOUT (nothing arrived in time, or
  ///   CanBreakcanRead() ended the wait), CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanReadFd(CCMSGFD& cmsgMessage);
  /// \brief Receives up to *pulLen frames in one driver call, waiting for the first.
  /// \param acmsgMessage the elements to fill, from the first on; after CAN_SUCCESS the first
  ///   *pulLen of them hold the messages, as CanReadFd(CCMSGFD&) writes them
  /// \param pulLen in: the most messages wanted; out: after CAN_SUCCESS how many were
  ///   received, never more than were wanted; after a failure what the driver left there
  /// \return CAN_NOT_SUPPORTED (library) when the driver has no FD; CAN_INVALID_PARAMETER
  ///   (library) for a null pulLen or a count above the span's size, with nothing read;
  ///   CAN_NO_MEMORY_AVAILABLE (library); otherwise the driver's status, as for
  ///   CanReadFd(CCMSGFD&)
  eErrorCodesCanChannel CanReadFd(std::span<CCMSGFD> acmsgMessage, uint32_t* pulLen);
  /// \brief Receives one classic or FD frame if one is there, without waiting.
  /// \param cmsgMessage written only on CAN_SUCCESS, as by CanReadFd(CCMSGFD&)
  /// \return as CanReadFd(CCMSGFD&); CAN_RX_TIMEOUT when no message is waiting
  eErrorCodesCanChannel CanReadFdNoWait(CCMSGFD& cmsgMessage);
  /// \brief Receives up to *pulLen frames that are there, without waiting.
  /// \param acmsgMessage the elements to fill, as for CanReadFd(std::span<CCMSGFD>, uint32_t*)
  /// \param pulLen in: the most messages wanted; out: as for CanReadFd(std::span<CCMSGFD>,
  ///   uint32_t*)
  /// \return as CanReadFd(std::span<CCMSGFD>, uint32_t*); CAN_RX_TIMEOUT when no message is
  ///   waiting
  eErrorCodesCanChannel CanReadFdNoWait(std::span<CCMSGFD> acmsgMessage, uint32_t* pulLen);
  ///@}

  /// \name K-Line
  /// A K-Line byte stream of any length travels in frames of up to 8 bytes, each marked with
  /// a flag byte in the message's remote field (0x80 every frame, 0x01 the first, 0x02 the
  /// last). Meant for a K-Line unit (KLINE_UNIT_CH1) opened at a K-Line rate; the library
  /// itself checks neither.
  ///@{

  /// \brief Sends ulLen bytes as one K-Line transfer.
  ///
  /// Every frame but the last goes out through the driver's send, the last confirmed, so the
  /// transfer fails when nobody receives it. The first failing frame ends the transfer; the
  /// frames before it are sent.
  /// \param arrData the bytes, from the first on
  /// \param ulLen how many to send, at most arrData.size()
  /// \return CAN_SUCCESS (library) for ulLen 0, with nothing sent; CAN_INVALID_PARAMETER
  ///   (library) when arrData holds fewer than ulLen bytes, with nothing sent; otherwise the
  ///   first failing driver status, such as CAN_TX_TIMEOUT, or CAN_SUCCESS
  eErrorCodesCanChannel CanSendKLine(std::span<const uint8_t> arrData, uint32_t ulLen);
  /// \brief Receives frames until at least *pulLen bytes of a K-Line stream have come.
  ///
  /// The last frame is taken whole, so up to 7 bytes more than wanted may arrive: arrData needs
  /// room for the wanted length plus 7. Frames are joined whatever their flags.
  /// \param arrData receives the bytes, from the first on
  /// \param pulLen in: how many bytes are wanted; out: how many were received, also after a
  ///   failure (the bytes before it stay in arrData)
  /// \return CAN_SUCCESS (library) for a wanted length of 0, with *pulLen set to 0;
  ///   CAN_INVALID_PARAMETER (library) for a null pulLen or an arrData shorter than the wanted
  ///   length + 7, with nothing read and *pulLen unchanged; otherwise the driver's status of
  ///   the last frame read, such as CAN_RX_TIMEOUT, or CAN_SUCCESS
  eErrorCodesCanChannel CanReadKLine(std::span<uint8_t> arrData, uint32_t* pulLen);
  ///@}

  /// \name Filters and identifiers
  /// The driver decides which received frames the channel sees. The filter mode selects what
  /// decides: the identifier table for standard (FILTER_MODE_STANDARD) or extended
  /// (FILTER_MODE_EXTENDED) frames, the J2534 range filters (FILTER_MODE_J2534), the J2534
  /// mask-and-pattern filters (FILTER_MODE_J2534_2), or nothing (FILTER_MODE_NOFILTER, which
  /// CanOpen() with a baud rate sets). Every setting is the driver's, for this channel's
  /// handle; each operation is one driver call.
  ///@{

  /// \brief Selects what filters the received frames.
  /// \param eFilter the mode; a value outside the enumeration reaches the driver unchanged
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_PARAMETER,
  ///   CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanSetFilterMode(eFilterModes eFilter);
  /// \brief Reads the filter mode.
  /// \param eFilter written on CAN_SUCCESS when the driver's mode is one of the enumeration's;
  ///   any other driver value leaves it as it was
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanGetFilterMode(eFilterModes& eFilter);
  /// \brief Adds a J2534 range filter: identifiers uiStart to uiEnd.
  /// \param eJ2534Mode J2534_MODE_INCL to pass the range, J2534_MODE_EXCL to block it; any
  ///   value but J2534_MODE_EXCL counts as inclusive
  /// \param uiStart the first identifier of the range
  /// \param uiEnd the last identifier of the range
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_TOO_MANY_J2534_RANGES (the
  ///   simulator keeps 10 a channel), CAN_INVALID_PARAMETER
  eErrorCodesCanChannel CanSetFilterJ2534(eJ2534Modes eJ2534Mode, uint32_t uiStart, uint32_t uiEnd);
  /// \brief Deletes all J2534 range filters of the channel.
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanDeleteFilterJ2534();
  /// \brief Adds a J2534 mask-and-pattern filter on the identifier and the data.
  ///
  /// A frame matches when its identifier and the pattern identifier agree in the bits of the
  /// mask identifier, and its data and the pattern data in the bits of the mask data. The data
  /// is the eight data bytes as one 64-bit number; which byte is the most significant is the
  /// driver's (on the simulator, data byte 0).
  /// \param eJ2534Mode J2534_MODE_INCL to pass matching frames, J2534_MODE_EXCL to block them;
  ///   any value but J2534_MODE_EXCL counts as inclusive
  /// \param ulMaskId the identifier bits that count
  /// \param ulMaskData the data bits that count
  /// \param ulPatternId the identifier bits wanted
  /// \param ulPatternData the data bits wanted
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_TOO_MANY_J2534_2_FILTERS (the
  ///   simulator keeps 10 a channel)
  eErrorCodesCanChannel CanSetFilterJ2534_2(eJ2534Modes eJ2534Mode, uint32_t ulMaskId,
                                            uint64_t ulMaskData, uint32_t ulPatternId,
                                            uint64_t ulPatternData);
  /// \brief Deletes all J2534 mask-and-pattern filters of the channel.
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanDeleteFilterJ2534_2();
  /// \brief Enables one identifier in the driver's identifier table.
  /// \param uiId the identifier
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_ID_ALREADY_ENABLED,
  ///   CAN_INVALID_PARAMETER (on the simulator: outside the table's window, see
  ///   CanSetIdOffset())
  eErrorCodesCanChannel CanIdAdd(uint32_t uiId);
  /// \brief Disables one identifier of the driver's identifier table.
  /// \param uiId the identifier
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_ID_NOT_ENABLED,
  ///   CAN_INVALID_PARAMETER
  eErrorCodesCanChannel CanIdDelete(uint32_t uiId);
  /// \brief Enables the identifiers that the table marks, all 2048 in one call.
  /// \param idArray entry i stands for identifier i (on the simulator: identifier offset + i);
  ///   only read
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanIdAddArray(const CIdArray& idArray);
  /// \brief Deletes the driver's identifier table: no identifier is enabled afterwards.
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanIdDeleteArray();
  /// \brief Reads which identifiers the driver's table enables.
  /// \param idArray all 2048 entries overwritten on CAN_SUCCESS, otherwise left as they were
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanIdStatus(CIdArray& idArray);
  /// \brief Enables or disables every identifier of the table at once.
  /// \param enableDisableAllIds ALL_IDS_ENABLED to enable all; any other value disables all
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanEnableAllIds(eAllIds enableDisableAllIds);
  /// \brief Asks whether every identifier of the table is enabled.
  /// \param enableDisableAllIds written on CAN_SUCCESS, left as it was otherwise
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanAreAllIdsEnabled(eAllIds& enableDisableAllIds);
  /// \brief Moves the identifier table's window: entry i then stands for uiIdOffset + i.
  /// \param uiIdOffset the first identifier of the window (on the simulator 0 to
  ///   0x1FFFFFFF − 2047; the entries keep their state and stand for the new identifiers)
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_PARAMETER
  eErrorCodesCanChannel CanSetIdOffset(uint32_t uiIdOffset);
  /// \brief Reads the identifier offset.
  /// \param puiIdOffset passed to the driver unchanged, which writes the offset through it
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanGetIdOffset(uint32_t* puiIdOffset);
  /// \brief Switches extended (29-bit) identifiers in the hardware on or off.
  /// \param bState true for on; off, the channel receives no extended frame (on the simulator)
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanEnableHWExtendedId(bool bState);
  ///@}

  /// \name Baud rate, timing and ownership
  /// Times here are the driver's: the library gives them no unit of its own. The simulator
  /// counts time-outs in milliseconds and everything else in microseconds of its bus time.
  ///@{

  /// \brief Sets the net's baud rate, if the channel owns the net.
  /// \param eBaudrate a CAN code (KBITS500 is 2) or a K-Line rate (KLINE10400 is 10400),
  ///   passed to the driver unchanged
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_NO_OWNER_RIGHTS,
  ///   CAN_SETBAUDRATE_TIMEOUT, CAN_INVALID_PARAMETER (a rate the net does not take)
  eErrorCodesCanChannel CanSetBaudrate(eBaudrates eBaudrate);
  /// \brief Sets the net's baud rate, owner or not.
  /// \param eBaudrate a CAN code or a K-Line rate, passed to the driver unchanged
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_SETBAUDRATE_TIMEOUT,
  ///   CAN_INVALID_PARAMETER
  eErrorCodesCanChannel CanSetBaudrateForce(eBaudrates eBaudrate);
  /// \brief Sets the receive or the transmit time-out.
  /// \param timeoutType TIMEOUT_TYPE_RX for the receive time-out; any other value sets the
  ///   transmit time-out
  /// \param ulTimeout the time-out in the driver's unit: milliseconds on the simulator, which
  ///   waits without limit from 2^31 on
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanSetTimeout(eTimeoutTypes timeoutType, uint32_t ulTimeout);
  /// \brief Reads the receive or the transmit time-out.
  /// \param timeoutType TIMEOUT_TYPE_RX for the receive time-out; any other value reads the
  ///   transmit time-out
  /// \param pulTimeout passed to the driver unchanged, which writes the time-out through it
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanGetTimeout(eTimeoutTypes timeoutType, uint32_t* pulTimeout);
  /// \brief Sets the pause the driver keeps between the channel's frames.
  /// \param uiTxDelay the delay in the driver's unit: microseconds on the simulator, 0 to
  ///   1000000
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_PARAMETER
  eErrorCodesCanChannel CanSetTxDelay(uint32_t uiTxDelay);
  /// \brief Sets the transmit time-out through the driver's own entry point for it.
  /// \param uiTimeout the time-out in the driver's unit (milliseconds on the simulator)
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanSetTxTimeout(uint32_t uiTimeout);
  /// \brief Reads the driver's synchronised timer.
  /// \param pulTimer passed to the driver unchanged, which writes the timer through it (on the
  ///   simulator the low 32 bits of the bus time, microseconds)
  /// \param pu64Counter passed to the driver unchanged, which writes the counter through it
  ///   (on the simulator the bus time in microseconds since the bus was created)
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanGetSyncTimer(uint32_t* pulTimer, int64_t* pu64Counter);
  /// \brief Reads the driver's system time, now and at its start. Needs no open channel.
  /// \param pui64CurrSysTime passed to the driver unchanged, which writes the current time
  ///   through it (microseconds on the simulator)
  /// \param pui64StartSysTime passed to the driver unchanged, which writes the start time
  ///   through it (on the simulator: when the bus was created, microseconds)
  /// \return the driver's status: CAN_SUCCESS
  eErrorCodesCanChannel CanGetSystemTime(uint64_t* pui64CurrSysTime, uint64_t* pui64StartSysTime);
  /// \brief Reads the time since the channel's last frame.
  /// \param pulDiffTime passed to the driver unchanged, which writes the time through it (on
  ///   the simulator microseconds since the last frame, or since the opening)
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanGetDiffTimeLastFrame(uint32_t* pulDiffTime);
  /// \brief Makes the channel the owner of its net (the net of the last CanOpen()).
  ///
  /// The owner may set the net's baud rate with CanSetBaudrate(). On the simulator the first
  /// channel opened on a net owns it.
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_NO_OWNER_RIGHTS,
  ///   CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanSetOwner();
  /// \brief Asks whether the channel owns its net: the answer is the status itself.
  /// \return the driver's answer, unchanged: CAN_SUCCESS for the owner, CAN_NO_OWNER_RIGHTS
  ///   otherwise (on the simulator), or a failure such as CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanIsNetOwner();
  ///@}

  /// \name Diagnostics
  /// Each reading is copied from the driver's record unchanged into the caller's object, and
  /// only after CAN_SUCCESS: after any other status the object keeps every value it had.
  ///@{

  /// \brief Reads the revisions, board and bus status of the channel.
  /// \param statusData overwritten on CAN_SUCCESS
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanStatus(CStatusData& statusData);
  /// \brief Reads the frame, byte and error counters of the channel's net.
  ///
  /// The driver's record holds the counters of two nets of a device; the library takes the
  /// block of the net the channel was opened on. Only some nets have counters:
  /// ORMA_PCI_1_CH1 and _CH2, TELVA_1_CH1 and _CH2, DUSKO_1_CH1 and _CH2, FENRA_1_CH1 to _CH4,
  /// KAPRI_CH1 and _CH2, VALTO_CH1, KLINE_UNIT_CH1 and _CH2. On every other net (the virtual
  /// ones too) counerData keeps its values, though the status is CAN_SUCCESS: fill it with
  /// values no driver gives beforehand to tell the two apart.
  /// \param counerData overwritten on CAN_SUCCESS on a net with counters
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanGetCounterExtended(CCounterData& counerData);
  /// \brief Resets the counters of the channel's net.
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanResetCounter();
  /// \brief Reads the bus load over the driver's measuring interval.
  ///
  /// On the simulator the interval runs from the channel's previous reading (or its opening)
  /// to this one.
  /// \param busload overwritten on CAN_SUCCESS
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanGetBusloadExtended(CBusload& busload);
  /// \brief Reads the bus load of only the frames the channel's filters pass.
  ///
  /// What is counted is chosen with CanEnableBusloadFiltered().
  /// \param busload overwritten on CAN_SUCCESS
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanGetBusloadFiltered(CBusload& busload);
  /// \brief Chooses what the filtered bus load counts.
  /// \param filteredBusload FILTERED_BUSLOAD_OFF, FILTERED_BUSLOAD_HW_FILTER (frames the
  ///   hardware filters pass) or FILTERED_BUSLOAD_HW_SW_FILTER (hardware and software filters)
  /// \return CAN_INVALID_PARAMETER (library) for any other value, with no driver call;
  ///   otherwise the driver's status: CAN_SUCCESS, or such as CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanEnableBusloadFiltered(eFilteredBusload filteredBusload);
  /// \brief Reads the signal-level histograms of the channel's net.
  ///
  /// Only some nets have them: ORMA_PCI_1_CH1 and _CH2, DUSKO_1_CH1 and _CH2, FENRA_1_CH1 to
  /// _CH4, KAPRI_CH1 and _CH2. On every other net the library makes no driver call and
  /// canLevelHist keeps its values.
  /// \param bReset true to have the driver clear its histograms after the reading
  /// \param canLevelHist overwritten on CAN_SUCCESS on a net with histograms
  /// \return CAN_SUCCESS (library) on a net without histograms; otherwise the driver's status:
  ///   CAN_SUCCESS, or such as CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanGetCanLevelHist(bool bReset, CCanLevelHist& canLevelHist);
  /// \brief Hands the driver an instruction word; what it means and returns is the driver's.
  ///
  /// On the simulator, the instruction 0 asks for the driver's revision (0x0100), and every
  /// other instruction is CAN_INVALID_PARAMETER.
  /// \param puiData passed to the driver unchanged; the library never reads or writes it
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_PARAMETER,
  ///   CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanInstruction(uint32_t* puiData);
  ///@}

  /// \name Devices and services
  /// Counting and listing devices, setting up virtual nets, custom shared memory and the
  /// service application need no open channel; the serial number and the EEPROM work on the
  /// device of the channel's net, firmware on the device of the net of the last CanOpen().
  ///@{

  /// \brief Counts the devices connected to the driver. Needs no open channel.
  /// \param puiNumberOfDevices passed to the driver unchanged, which writes the count through it
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_DRIVER_NOT_INSTALLED,
  ///   CAN_HARDWARE_NOT_FOUND
  eErrorCodesCanChannel CanGetNumberOfConnectedDevices(uint32_t* puiNumberOfDevices);
  /// \brief Lists the devices connected to the driver, in the driver's order. Needs no open
  /// channel.
  /// \param devicelist cleared, then filled with new CDevice objects on CAN_SUCCESS; empty after
  ///   a failing driver status; left as it was when the library gets no buffer
  /// \return CAN_NO_MEMORY_AVAILABLE (library) when no buffer for the list can be had;
  ///   otherwise the driver's status of the listing: CAN_SUCCESS, or such as
  ///   CAN_HARDWARE_NOT_FOUND, CAN_DEVICE_INFO_NOTAVAILABLE
  eErrorCodesCanChannel CanGetDeviceList(CDeviceList& devicelist);
  /// \brief Reads the hardware serial number of the channel's device.
  /// \param uiHardwareSerialnumber receives the serial number, 0 to 65535 (built from the low
  ///   8 bits of the two parts the driver gives); written after a failing status too, so tell
  ///   a valid number by CAN_SUCCESS
  /// \return CAN_INVALID_PARAMETER (library) for a null pointer, with no driver call; otherwise
  ///   the driver's status: CAN_SUCCESS, or such as CAN_INVALID_HANDLE
  eErrorCodesCanChannel CanGetHwSerialNumber(uint32_t* uiHardwareSerialnumber);
  /// \brief Gets access to an area of the device's EEPROM, for CanReadEeprom() and
  /// CanWriteEeprom(); give it back with CanCloseEepromAccess().
  /// \param uiEepromArea the area
  /// \param pulKey passed to the driver unchanged, which writes the access key through it
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_NO_OWNER_RIGHTS (another channel
  ///   holds the EEPROM), CAN_INVALID_PARAMETER (no such area)
  eErrorCodesCanChannel CanGetEepromAccess(uint32_t uiEepromArea, uint32_t* pulKey);
  /// \brief Reads bytes of the EEPROM area the channel has access to.
  /// \param uiAddress the first address
  /// \param ulQuantity how many bytes
  /// \param pucValue passed to the driver unchanged, which writes the bytes through it: room
  ///   for ulQuantity bytes
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_NO_OWNER_RIGHTS (no access),
  ///   CAN_INVALID_PARAMETER (beyond the area)
  eErrorCodesCanChannel CanReadEeprom(uint32_t uiAddress, uint32_t ulQuantity, uint8_t* pucValue);
  /// \brief Writes bytes into the EEPROM area the channel has access to.
  /// \param uiAddress the first address
  /// \param ulQuantity how many bytes
  /// \param pucValue passed to the driver unchanged, which reads ulQuantity bytes through it
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_NO_OWNER_RIGHTS (no access),
  ///   CAN_INVALID_PARAMETER (beyond the area)
  eErrorCodesCanChannel CanWriteEeprom(uint32_t uiAddress, uint32_t ulQuantity,
                                       const uint8_t* pucValue);
  /// \brief Gives the EEPROM access back.
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_NO_OWNER_RIGHTS
  eErrorCodesCanChannel CanCloseEepromAccess();
  /// \brief Flashes a firmware image into the device of the net of the last CanOpen().
  ///
  /// The device number is that net number divided by 3 (a channel never opened flashes
  /// device 0); the channel need not be open.
  /// \param strFilename the image file, handed to the driver as 8-bit text
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_FILE_NOT_FOUND,
  ///   CAN_FIRMWARE_UNSUPPORTED, CAN_FIRMWARE_TOO_OLD, CAN_FIRMWAREUPDATE_FAILED,
  ///   CAN_HARDWARE_NOT_SUPPORTED
  eErrorCodesCanChannel CanFlashDevice(const std::string& strFilename);
  /// \brief Joins a net and a virtual net into one bus, or parts them. Needs no open channel.
  ///
  /// On the simulator mode 1 joins the buses of any two nets, so that a frame sent on one
  /// reaches the channels of both, and mode 0 parts them; the join outlasts the program.
  /// \param ulPhysNet the (physical) net
  /// \param ulVirtNet the virtual net
  /// \param ulMode the driver's mode of the set-up
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_INVALID_NETNUMBER,
  ///   CAN_INVALID_PARAMETER
  eErrorCodesCanChannel CanSetVirtual(uint32_t ulPhysNet, uint32_t ulVirtNet, uint32_t ulMode);
  /// \brief Has the driver create a named shared memory. Needs no open channel.
  /// \param strSharedMemoryName the name, handed to the driver as 8-bit text
  /// \param uiMaxSizeHigh the high 32 bits of the maximum size in bytes
  /// \param uiMaxSizeLow the low 32 bits of the maximum size in bytes
  /// \param uiProtect the protection value, the driver's
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_NOTABLE_TOCREATE_SHAREDMEMORY
  eErrorCodesCanChannel CreateCustomSharedMemory(const std::string& strSharedMemoryName,
                                                 uint32_t uiMaxSizeHigh, uint32_t uiMaxSizeLow,
                                                 uint32_t uiProtect);
  /// \brief Starts the driver's service application. Needs no open channel.
  /// \return the driver's status: CAN_SUCCESS, or such as CAN_EXE_ALREADYSTARTED
  eErrorCodesCanChannel CanAPIStartApplication();
  ///@}

 private:
  void* m_vpHandle = nullptr;
  bool m_bDriverTimestamps = false;
  // Whether the held handle is in FD mode: kept here so that a classic read or an FD send can
  // be refused without asking the driver.
  bool m_bFdMode = false;

 protected:
  /// The net number of the last CanOpen(), 0 before the first; kept after CanClose().
  int32_t m_lNetNumber = 0;
};

}  // namespace Vel::VelAPI_Interface
