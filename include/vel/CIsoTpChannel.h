#pragma once

/// \file
/// CIsoTpChannel: messages of any length over a CAN net, in ISO-TP (ISO 15765-2) frames.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CCanChannel.h"
#include "Enumerations.h"
#include "VelAPI_Export.h"

namespace Vel::VelAPI_Interface {

namespace VelAPI_InterfaceTypes {

/// \brief The outcome of an ISO-TP send or receive: ISO 15765-2's N_Result names.
///
/// A send or receive that fails in the CAN channel beneath returns that channel's
/// eErrorCodesCanChannel value unchanged instead (CAN_INVALID_HANDLE, CAN_CONTR_BUSOFF, ...);
/// the N_ values lie apart from every CAN status, so one variable holds both. IsoTpResultName()
/// names either.
enum eIsoTpResults : int32_t {
  N_OK = 0,                ///< The message was sent or received whole.
  N_TIMEOUT_A = -1001,     ///< A frame was not sent within N_As (sender) or N_Ar (receiver).
  N_TIMEOUT_BS = -1002,    ///< The sender waited longer than N_Bs for a flow-control frame.
  N_TIMEOUT_CR = -1003,    ///< The receiver waited longer than N_Cr for a consecutive frame.
  N_WRONG_SN = -1004,      ///< A consecutive frame came with the wrong sequence number.
  N_INVALID_FS = -1005,    ///< A flow-control frame came with a flow status ISO does not define.
  N_UNEXP_PDU = -1006,     ///< A frame came that was not expected: an unknown frame type, a flow
                           ///< control out of turn, or a new message that ended a reception.
  N_WFT_OVRN = -1007,      ///< The receiver sent more wait frames than the sender accepts.
  N_BUFFER_OVFLW = -1008,  ///< The message is longer than the receiver accepts.
  N_ERROR = -1009,  ///< A frame that breaks the format: a length field or frame length that its
                    ///< type does not allow, or padding that the receive check refuses.
};

/// \brief How ISO-TP addresses its frames.
enum eIsoTpAddressing : int32_t {
  ISOTP_NORMAL = 0,    ///< The CAN identifier alone addresses (normal and normal fixed).
  ISOTP_EXTENDED = 1,  ///< Data byte 0 holds the target address (N_TA).
  ISOTP_MIXED = 2,     ///< Data byte 0 holds the address extension (N_AE).
};

}  // namespace VelAPI_InterfaceTypes

/// \brief The name of an ISO-TP result: "N_TIMEOUT_BS", or for a CAN status passed on its
/// StatusName(), such as "CAN_INVALID_HANDLE".
/// \param result any value a send or receive returned
/// \return the name; an empty view for a value that neither names
VEL_API std::string_view IsoTpResultName(VelAPI_InterfaceTypes::eIsoTpResults result);

/// \brief Messages of 1 byte to 4 GiB over one CAN net, in the frames of ISO-TP (ISO
/// 15765-2:2016): single, first, consecutive and flow-control frames, classic or CAN FD.
///
/// The channel opens a CCanChannel of its own on the net and lets the driver pass it only its
/// receive identifier, so other channels of the application see the traffic as before. It uses
/// nothing but the public CCanChannel, so it works on every driver.
///
/// **One side of a connection.** It sends with the transmit identifier and receives on the
/// receive identifier; the peer uses the two the other way round. With ISOTP_EXTENDED or
/// ISOTP_MIXED addressing every frame starts with an address byte: this side sends its transmit
/// address and takes only frames whose first byte is its receive address.
///
/// **Flow control.** As receiver it answers a first frame, and each block, with a flow-control
/// frame carrying its block size and STmin (IsoTpSetFlowControl()). As sender it keeps the
/// receiver's block size and STmin exactly, the 100-900 µs values included, and waits through
/// up to the set number of wait frames.
///
/// **Time-outs** (IsoTpSetTimeouts()), ISO's defaults 1000 ms each: N_As (and N_Ar) for a frame
/// to be sent, the CAN channel's transmit time-out; N_Bs for the sender's wait for flow
/// control; N_Cr for the receiver's wait for the next consecutive frame.
///
/// **Statuses.** Open, close and the settings return an eErrorCodesCanChannel: CAN_SUCCESS, the
/// CAN channel's status passed on, or CAN_INVALID_PARAMETER for a setting out of range (nothing
/// changes then). IsoTpSend() and IsoTpReceive() return an eIsoTpResults.
///
/// **Settings** hold from when they are made until changed, across IsoTpOpen() and
/// IsoTpClose(); make them between messages.
///
/// **Threads.** One operation at a time on one channel.
///
/// Not copyable and not movable: it owns its CAN channel.
class VEL_API CIsoTpChannel {
 public:
  /// \name Short names of the enumerations
  ///@{
  using eBaudrates = VelAPI_InterfaceTypes::eBaudrates;                        ///< Shorthand.
  using eErrorCodesCanChannel = VelAPI_InterfaceTypes::eErrorCodesCanChannel;  ///< Shorthand.
  using eIsoTpAddressing = VelAPI_InterfaceTypes::eIsoTpAddressing;            ///< Shorthand.
  using eIsoTpResults = VelAPI_InterfaceTypes::eIsoTpResults;                  ///< Shorthand.
  using eNetNumbers = VelAPI_InterfaceTypes::eNetNumbers;                      ///< Shorthand.
  ///@}

  /// IsoTpReceive()'s time-out that waits without limit for a message to begin.
  static constexpr uint32_t WAIT_FOREVER = 0xFFFFFFFF;

  /// \name Life
  ///@{

  /// \brief A closed channel with ISO's defaults: normal addressing, block size 0, STmin 0,
  /// up to 10 wait frames, no padding, 8-byte frames, time-outs of 1000 ms, messages of up to
  /// 4095 bytes received.
  /// \throws char* "CanNotLoadQxApi" as CCanChannel() does.
  CIsoTpChannel();
  /// Closes the CAN channel, if open.
  ~CIsoTpChannel();
  CIsoTpChannel(const CIsoTpChannel&) = delete;             ///< Not copyable.
  CIsoTpChannel& operator=(const CIsoTpChannel&) = delete;  ///< Not copyable.
  CIsoTpChannel(CIsoTpChannel&&) = delete;                  ///< Not movable.
  CIsoTpChannel& operator=(CIsoTpChannel&&) = delete;       ///< Not movable.

  /// \brief Opens the net at a baud rate and filters the channel to its receive identifier.
  ///
  /// Opens the CAN channel as CCanChannel::CanOpen() with a baud rate does (echo off, the
  /// transmit time-out N_As), then lets only frames of the receive identifier and kind pass in
  /// the driver (the identifier table, standard or extended). A channel that is open closes
  /// first. Any reception in progress is forgotten.
  /// \param eNetNumber the net
  /// \param eBaudrate its baud rate
  /// \param ulTxId the identifier this side sends with
  /// \param ulRxId the identifier this side receives
  /// \param bExtendedIds true for 29-bit identifiers, false for 11-bit ones
  /// \return CAN_INVALID_PARAMETER (nothing opened) for an identifier too wide for its kind;
  ///   otherwise the first failing status of the CAN channel's open, filter and (with FD on,
  ///   IsoTpSetFdMode()) FD mode calls (the channel is closed again then), or CAN_SUCCESS
  eErrorCodesCanChannel IsoTpOpen(eNetNumbers eNetNumber, eBaudrates eBaudrate, uint32_t ulTxId,
                                  uint32_t ulRxId, bool bExtendedIds);
  /// \brief Opens the net at the rate it has, as CCanChannel::CanOpen() without a baud rate
  /// does, and filters the channel as the other form.
  /// \param eNetNumber the net
  /// \param ulTxId the identifier this side sends with
  /// \param ulRxId the identifier this side receives
  /// \param bExtendedIds true for 29-bit identifiers, false for 11-bit ones
  /// \return as the other form
  eErrorCodesCanChannel IsoTpOpen(eNetNumbers eNetNumber, uint32_t ulTxId, uint32_t ulRxId,
                                  bool bExtendedIds);
  /// \brief Closes the CAN channel; a reception in progress is dropped.
  /// \return the CAN channel's status: CAN_SUCCESS, or CAN_INVALID_HANDLE when not open
  eErrorCodesCanChannel IsoTpClose();
  /// \return whether the channel is open
  bool IsoTpIsOpen() const;
  ///@}

  /// \name Settings
  ///@{

  /// \brief Chooses the addressing.
  /// \param eAddressing ISOTP_NORMAL, ISOTP_EXTENDED or ISOTP_MIXED
  /// \param ucTxAddress the address byte of every frame this side sends (not with ISOTP_NORMAL)
  /// \param ucRxAddress the address byte a received frame must start with (not with
  ///   ISOTP_NORMAL)
  /// \return CAN_SUCCESS, or CAN_INVALID_PARAMETER for another addressing value
  eErrorCodesCanChannel IsoTpSetAddressing(eIsoTpAddressing eAddressing, uint8_t ucTxAddress,
                                           uint8_t ucRxAddress);
  /// \brief This side's flow control: what it asks of a sender as receiver, and how many wait
  /// frames it accepts as sender.
  /// \param ucBlockSize consecutive frames per block before the next flow control, 0 for all
  /// \param ucStMin the least gap between consecutive frames, as ISO writes it: 0x00-0x7F
  ///   milliseconds, 0xF1-0xF9 100-900 µs
  /// \param ulMaxWaitFrames the wait frames (FC.WAIT) accepted in a row before N_WFT_OVRN
  /// \return CAN_SUCCESS, or CAN_INVALID_PARAMETER for a reserved STmin
  eErrorCodesCanChannel IsoTpSetFlowControl(uint8_t ucBlockSize, uint8_t ucStMin,
                                            uint32_t ulMaxWaitFrames);
  /// \brief Padding of the frames sent, and a check of the frames received.
  ///
  /// With transmit padding every classic frame is 8 bytes long, filled with the padding byte;
  /// without, a frame ends with its content. CAN FD frames are always filled to a length CAN FD
  /// has, with the padding byte, or 0xCC without padding. With the receive check a classic frame
  /// shorter than 8 bytes, or one whose bytes after the content are not the receive padding
  /// byte, is refused with N_ERROR.
  /// \param bTxPadding fill the frames sent
  /// \param ucTxPadByte the byte they are filled with
  /// \param bRxCheck check the padding of frames received
  /// \param ucRxPadByte the byte the check expects
  /// \return CAN_SUCCESS
  eErrorCodesCanChannel IsoTpSetPadding(bool bTxPadding, uint8_t ucTxPadByte, bool bRxCheck,
                                        uint8_t ucRxPadByte);
  /// \brief The time-outs, in milliseconds.
  /// \param ulNAs how long a frame may take to be sent (N_As, and N_Ar for flow control)
  /// \param ulNBs how long the sender waits for flow control
  /// \param ulNCr how long the receiver waits for the next consecutive frame
  /// \return CAN_INVALID_PARAMETER for a time-out of 0; otherwise CAN_SUCCESS, or on an open
  ///   channel the CAN channel's status of setting its transmit time-out
  eErrorCodesCanChannel IsoTpSetTimeouts(uint32_t ulNAs, uint32_t ulNBs, uint32_t ulNCr);
  /// \brief CAN FD: frames of up to 64 bytes, in the CAN channel's FD mode.
  ///
  /// With FD on, every frame this side sends is an FD frame whose full length is TX_DL (the
  /// last of a message and single frames end at the next length CAN FD has), single frames
  /// take up to TX_DL - 2 bytes in ISO's escape form, and frames received may be classic or FD
  /// of any length up to 64 (a first frame's length is the receiver's RX_DL). Off, frames are
  /// classic, of 8 bytes at most. The CAN channel's FD mode is switched at once on an open
  /// channel, at IsoTpOpen() otherwise; a reception in progress is dropped.
  /// \param bOn FD on or off
  /// \param ucTxDl TX_DL: 8, 12, 16, 20, 24, 32, 48 or 64 (read only with FD on)
  /// \param bBitRateSwitch send the data phase at the data bit rate (BRS)
  /// \param ulDataBitRate the net's data bit rate in bit/s, passed to
  ///   CCanChannel::CanSetFdMode(); 0 keeps the net's
  /// \return CAN_INVALID_PARAMETER for another TX_DL, with nothing changed; otherwise
  ///   CAN_SUCCESS, or on an open channel the status of CCanChannel::CanSetFdMode() (such as
  ///   CAN_NOT_SUPPORTED from a driver without FD; the setting then stays as it was)
  eErrorCodesCanChannel IsoTpSetFdMode(bool bOn, uint8_t ucTxDl, bool bBitRateSwitch,
                                       uint32_t ulDataBitRate);
  /// \brief The longest message this side receives; a longer one is refused with flow status
  /// overflow and N_BUFFER_OVFLW.
  /// \param ulMaxLength bytes, at least 1
  /// \return CAN_SUCCESS, or CAN_INVALID_PARAMETER for 0
  eErrorCodesCanChannel IsoTpSetMaxLength(uint32_t ulMaxLength);
  ///@}

  /// \name Messages
  ///@{

  /// \brief Sends one message and returns when it has been sent whole or has failed.
  ///
  /// A message that fits one frame goes as a single frame; a longer one as a first frame and
  /// consecutive frames, paced by the receiver's flow control. Frames on the receive identifier
  /// other than flow control that come meanwhile are kept for IsoTpReceive().
  /// \param arrData the message, 1 to 4294967295 bytes
  /// \return N_OK; N_TIMEOUT_A, N_TIMEOUT_BS, N_INVALID_FS, N_WFT_OVRN, N_BUFFER_OVFLW (the
  ///   receiver refused the length), N_ERROR (a malformed flow control); CAN_INVALID_PARAMETER
  ///   for an empty or too long message and CAN_INVALID_HANDLE on a closed channel, with
  ///   nothing sent; or another failing status of the CAN channel's send or read
  eIsoTpResults IsoTpSend(std::span<const uint8_t> arrData);
  /// \brief Receives one message, or the report of a frame or reception that failed.
  ///
  /// Waits up to ulTimeout for a message to begin; once it has, N_Cr bounds the wait for each
  /// consecutive frame. Returns at the first event: a whole message, a reception that failed,
  /// or a frame that is malformed or out of turn. A new single or first frame during a
  /// reception ends the old one, reported with N_UNEXP_PDU, and the new one is received by the
  /// next call (a first frame is answered at once). Consecutive frames that belong to no
  /// reception are dropped without report, as ISO asks.
  /// \param arrData on N_OK the message; otherwise emptied
  /// \param ulTimeout milliseconds to wait for a message to begin; WAIT_FOREVER for no limit
  /// \return N_OK; N_TIMEOUT_CR, N_WRONG_SN, N_BUFFER_OVFLW, N_UNEXP_PDU, N_ERROR,
  ///   N_TIMEOUT_A (the flow control could not be sent); CAN_RX_TIMEOUT when no message began
  ///   within ulTimeout; CAN_INVALID_HANDLE on a closed channel; or another failing status of
  ///   the CAN channel
  eIsoTpResults IsoTpReceive(std::vector<uint8_t>& arrData, uint32_t ulTimeout);
  ///@}

  /// \brief The CAN channel beneath, for its measurements (counters, bus load, status).
  ///
  /// Changing its filters, time-outs or mode breaks this channel's protocol.
  /// \return the CAN channel, open while this one is
  CCanChannel& IsoTpCanChannel();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace Vel::VelAPI_Interface
