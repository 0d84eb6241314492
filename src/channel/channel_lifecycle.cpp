#include <string>

#include <vel/CCanChannel.h>
#include "channel/channel_status.h"
#include "driver/entry_points.h"

namespace Vel::VelAPI_Interface {

using namespace VelAPI_InterfaceTypes;

namespace {

char kCanNotLoadQxApi[] = "CanNotLoadQxApi";
char kCanOpenFailed[] = "CAN-Open fehlgeschlagen!";

// canOpen's fixed second argument and its two further text arguments.
constexpr int32_t kOpenReserved = 0;
constexpr const char* kEmptyText = "";

int32_t openNet(eNetNumbers eNetNumber, eEcho eEchoOnOff, uint32_t ulTxTimeout,
                uint32_t ulRxTimeout, const std::string& strApplicationame, void*& handle) {
  // std::string already holds the 8-bit copy the driver reads; it outlives the call.
  return Driver::lpfncanOpen(eNetNumber, kOpenReserved, eEchoOnOff,
                             static_cast<int32_t>(ulTxTimeout), static_cast<int32_t>(ulRxTimeout),
                             strApplicationame.c_str(), kEmptyText, kEmptyText, &handle);
}

}  // namespace

CCanChannel::CCanChannel() {
  int32_t loaded = 1;
  try {
    loaded = Driver::LoadQXAPI();
  } catch (...) {
    throw kCanNotLoadQxApi;
  }
  if (loaded != 0) {
    throw kCanNotLoadQxApi;
  }
}

CCanChannel::~CCanChannel() { Dispose(); }

void CCanChannel::Dispose() {
  if (m_vpHandle != nullptr && Driver::lpfncanClose != nullptr) {
    Driver::lpfncanClose(m_vpHandle);  // nobody to report a failure to
  }
  m_vpHandle = nullptr;
  m_bFdMode = false;
}

eErrorCodesCanChannel CCanChannel::CanOpen(eNetNumbers eNetNumber, eBaudrates eBaudrate,
                                           eEcho eEchoOnOff, uint32_t ulTxTimeout,
                                           uint32_t ulRxTimeout,
                                           const std::string& strApplicationame) {
  // A held handle is closed first, so that reopening never loses a driver channel.
  Dispose();
  void* handle = nullptr;
  int32_t status = 0;
  try {
    status = openNet(eNetNumber, eEchoOnOff, ulTxTimeout, ulRxTimeout, strApplicationame, handle);
  } catch (...) {
    throw kCanOpenFailed;
  }
  if (status == 0) {
    status = Driver::lpfncanSetBaudrateForce(handle, eBaudrate);
  }
  if (status == 0) {
    status = Driver::lpfncanSetFilterMode(handle, e_FILTER_MODE_NOFILTER);
  }
  // Kept whatever the status, so that a failed baud-rate or filter step still gets closed.
  m_vpHandle = handle;
  m_lNetNumber = eNetNumber;
  m_bFdMode = false;  // a new handle starts in classic mode
  return channelStatus(status);
}

eErrorCodesCanChannel CCanChannel::CanOpen(eNetNumbers eNetNumber, eEcho eEchoOnOff,
                                           uint32_t ulTxTimeout, uint32_t ulRxTimeout,
                                           const std::string& strApplicationame) {
  Dispose();
  void* handle = nullptr;
  const int32_t status =
      openNet(eNetNumber, eEchoOnOff, ulTxTimeout, ulRxTimeout, strApplicationame, handle);
  m_vpHandle = handle;
  m_lNetNumber = eNetNumber;
  m_bFdMode = false;  // a new handle starts in classic mode
  return channelStatus(status);
}

eErrorCodesCanChannel CCanChannel::CanClose() {
  const int32_t status = Driver::lpfncanClose(m_vpHandle);
  m_vpHandle = nullptr;
  m_bFdMode = false;
  return channelStatus(status);
}

}  // namespace Vel::VelAPI_Interface
