#include <vel/CIsoTpChannel.h>
#include <vel/Names.h>

#include <algorithm>
#include <array>
#include <utility>

#include "isotp/isotp_state.h"

namespace Vel::VelAPI_Interface {

using namespace VelAPI_InterfaceTypes;

namespace {

constexpr uint32_t kMaxStandardId = 0x7FF;
constexpr uint32_t kMaxExtendedId = 0x1FFFFFFF;
// The identifier table's window is 2048 identifiers wide and can start at most this high.
constexpr uint32_t kMaxIdOffset = kMaxExtendedId - 2047;
constexpr auto kApplicationName = "isotp";

constexpr std::array<std::pair<eIsoTpResults, std::string_view>, 10> kResultNames = {{
    {N_OK, "N_OK"},
    {N_TIMEOUT_A, "N_TIMEOUT_A"},
    {N_TIMEOUT_BS, "N_TIMEOUT_BS"},
    {N_TIMEOUT_CR, "N_TIMEOUT_CR"},
    {N_WRONG_SN, "N_WRONG_SN"},
    {N_INVALID_FS, "N_INVALID_FS"},
    {N_UNEXP_PDU, "N_UNEXP_PDU"},
    {N_WFT_OVRN, "N_WFT_OVRN"},
    {N_BUFFER_OVFLW, "N_BUFFER_OVFLW"},
    {N_ERROR, "N_ERROR"},
}};

}  // namespace

std::string_view IsoTpResultName(eIsoTpResults result) {
  for (const auto& [value, name] : kResultNames) {
    if (value == result) return name;
  }
  return StatusName(static_cast<eErrorCodesCanChannel>(result));
}

CIsoTpChannel::CIsoTpChannel() : m_state(std::make_unique<State>()) {}

CIsoTpChannel::~CIsoTpChannel() = default;

namespace {

// Lets the driver pass the channel only frames of its receive identifier and kind.
eErrorCodesCanChannel filterToReceiveId(CCanChannel& can, uint32_t rxId, bool extendedIds) {
  eErrorCodesCanChannel status = CAN_SUCCESS;
  if (extendedIds) {
    status = can.CanEnableHWExtendedId(true);
    if (status == CAN_SUCCESS) status = can.CanSetIdOffset(std::min(rxId, kMaxIdOffset));
  }
  if (status == CAN_SUCCESS) status = can.CanIdAdd(rxId);
  if (status == CAN_SUCCESS) {
    status = can.CanSetFilterMode(extendedIds ? FILTER_MODE_EXTENDED : FILTER_MODE_STANDARD);
  }
  return status;
}

}  // namespace

eErrorCodesCanChannel CIsoTpChannel::State::openOn(eNetNumbers net, const eBaudrates* baud,
                                                   uint32_t newTxId, uint32_t newRxId,
                                                   bool newExtendedIds) {
  const uint32_t widest = newExtendedIds ? kMaxExtendedId : kMaxStandardId;
  if (newTxId > widest || newRxId > widest) return CAN_INVALID_PARAMETER;
  forget();
  if (open) {
    can.CanClose();
    open = false;
  }
  eErrorCodesCanChannel status = baud != nullptr
                                     ? can.CanOpen(net, *baud, ECHO_OFF, nAs, nCr, kApplicationName)
                                     : can.CanOpen(net, ECHO_OFF, nAs, nCr, kApplicationName);
  if (status == CAN_SUCCESS) status = filterToReceiveId(can, newRxId, newExtendedIds);
  port.setFd(false);
  if (status == CAN_SUCCESS && fd) status = applyFdMode();
  if (status != CAN_SUCCESS) {
    can.CanClose();
    return status;
  }
  txId = newTxId;
  rxId = newRxId;
  extendedIds = newExtendedIds;
  open = true;
  return CAN_SUCCESS;
}

eErrorCodesCanChannel CIsoTpChannel::State::applyFdMode() {
  const eErrorCodesCanChannel status = can.CanSetFdMode(fd, dataBitRate);
  if (status == CAN_SUCCESS) port.setFd(fd);
  return status;
}

void CIsoTpChannel::State::forget() {
  port.reset();
  pending.clear();
  rx = Reception{};
}

eErrorCodesCanChannel CIsoTpChannel::IsoTpOpen(eNetNumbers eNetNumber, eBaudrates eBaudrate,
                                               uint32_t ulTxId, uint32_t ulRxId,
                                               bool bExtendedIds) {
  return m_state->openOn(eNetNumber, &eBaudrate, ulTxId, ulRxId, bExtendedIds);
}

eErrorCodesCanChannel CIsoTpChannel::IsoTpOpen(eNetNumbers eNetNumber, uint32_t ulTxId,
                                               uint32_t ulRxId, bool bExtendedIds) {
  return m_state->openOn(eNetNumber, nullptr, ulTxId, ulRxId, bExtendedIds);
}

eErrorCodesCanChannel CIsoTpChannel::IsoTpClose() {
  State& s = *m_state;
  s.open = false;
  s.forget();
  return s.can.CanClose();
}

bool CIsoTpChannel::IsoTpIsOpen() const { return m_state->open; }

eErrorCodesCanChannel CIsoTpChannel::IsoTpSetAddressing(eIsoTpAddressing eAddressing,
                                                        uint8_t ucTxAddress, uint8_t ucRxAddress) {
  if (eAddressing != ISOTP_NORMAL && eAddressing != ISOTP_EXTENDED && eAddressing != ISOTP_MIXED) {
    return CAN_INVALID_PARAMETER;
  }
  State& s = *m_state;
  s.addressing = eAddressing;
  s.txAddress = ucTxAddress;
  s.rxAddress = ucRxAddress;
  return CAN_SUCCESS;
}

eErrorCodesCanChannel CIsoTpChannel::IsoTpSetFlowControl(uint8_t ucBlockSize, uint8_t ucStMin,
                                                         uint32_t ulMaxWaitFrames) {
  if (!IsoTp::isValidStMin(ucStMin)) return CAN_INVALID_PARAMETER;
  State& s = *m_state;
  s.blockSize = ucBlockSize;
  s.stMin = ucStMin;
  s.maxWaitFrames = ulMaxWaitFrames;
  return CAN_SUCCESS;
}

eErrorCodesCanChannel CIsoTpChannel::IsoTpSetPadding(bool bTxPadding, uint8_t ucTxPadByte,
                                                     bool bRxCheck, uint8_t ucRxPadByte) {
  State& s = *m_state;
  s.txPadding = bTxPadding;
  s.txPadByte = ucTxPadByte;
  s.rxCheck = bRxCheck;
  s.rxPadByte = ucRxPadByte;
  return CAN_SUCCESS;
}

eErrorCodesCanChannel CIsoTpChannel::IsoTpSetTimeouts(uint32_t ulNAs, uint32_t ulNBs,
                                                      uint32_t ulNCr) {
  if (ulNAs == 0 || ulNBs == 0 || ulNCr == 0) return CAN_INVALID_PARAMETER;
  State& s = *m_state;
  s.nAs = ulNAs;
  s.nBs = ulNBs;
  s.nCr = ulNCr;
  if (!s.open) return CAN_SUCCESS;
  return s.can.CanSetTimeout(TIMEOUT_TYPE_TX, ulNAs);
}

eErrorCodesCanChannel CIsoTpChannel::IsoTpSetFdMode(bool bOn, uint8_t ucTxDl, bool bBitRateSwitch,
                                                    uint32_t ulDataBitRate) {
  if (bOn && (ucTxDl < 8 || !IsoTp::isFdLength(ucTxDl))) return CAN_INVALID_PARAMETER;
  State& s = *m_state;
  const bool wasOn = s.fd;
  s.fd = bOn;
  if (bOn) s.fdTxDl = ucTxDl;
  s.bitRateSwitch = bOn && bBitRateSwitch;
  s.dataBitRate = ulDataBitRate;
  if (!s.open) return CAN_SUCCESS;
  // Frames read ahead in the other mode's form go with a reception in progress.
  s.forget();
  const eErrorCodesCanChannel status = s.applyFdMode();
  if (status != CAN_SUCCESS) s.fd = wasOn;
  return status;
}

eErrorCodesCanChannel CIsoTpChannel::IsoTpSetMaxLength(uint32_t ulMaxLength) {
  if (ulMaxLength == 0) return CAN_INVALID_PARAMETER;
  m_state->maxLength = ulMaxLength;
  return CAN_SUCCESS;
}

eIsoTpResults CIsoTpChannel::IsoTpSend(std::span<const uint8_t> arrData) {
  return m_state->send(arrData);
}

eIsoTpResults CIsoTpChannel::IsoTpReceive(std::vector<uint8_t>& arrData, uint32_t ulTimeout) {
  return m_state->receive(arrData, ulTimeout);
}

CCanChannel& CIsoTpChannel::IsoTpCanChannel() { return m_state->can; }

}  // namespace Vel::VelAPI_Interface
