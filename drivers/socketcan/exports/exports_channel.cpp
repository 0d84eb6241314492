// Opening and closing handles: a raw CAN socket bound to the net's interface.
#include <memory>

#include "config/notice.h"
#include "config/settings.h"
#include "handles/handle_table.h"
#include "handles/lifecycle.h"
#include "kit/arguments.h"
#include "kit/exports.h"
#include "kit/status.h"
#include "link/link_info.h"
#include "load/load_tap.h"
#include "nets/nets.h"

using namespace Vel;
using namespace Vel::SocketCan;

namespace {

// The interface of a net, there, up and CAN; CAN_NET_NOT_AVAILABLE with a notice otherwise.
int32_t usableInterface(int netIndex, std::string& interface, int& index) {
  if (const int32_t status = interfaceOfNet(netIndex, interface); status != CAN_SUCCESS) {
    return status;
  }
  LinkInfo link;
  if (const int32_t status = queryLink(interface, link); status != CAN_SUCCESS) {
    notice("the kernel's interface list cannot be read (netlink)");
    return status;
  }
  if (!link.found) {
    notice(interface + ": no such interface (for a virtual one: ip link add dev " + interface +
           " type vcan && ip link set " + interface + " up)");
    return CAN_NET_NOT_AVAILABLE;
  }
  if (!link.isCan) {
    notice(interface + ": not a CAN interface");
    return CAN_NET_NOT_AVAILABLE;
  }
  if (!link.up) {
    notice(interface + ": the interface is down (ip link set " + interface + " up)");
    return CAN_NET_NOT_AVAILABLE;
  }
  index = link.index;
  return CAN_SUCCESS;
}

}  // namespace

extern "C" {

int32_t VEL_STDCALL canOpen(int32_t netNumber, int32_t reserved, int32_t echo, int32_t txTimeout,
                            int32_t rxTimeout, const char* applicationName, const char* text2,
                            const char* text3, void** handle) {
  static_cast<void>(reserved);
  if (const int32_t status = Kit::Arguments::canOpen(echo, applicationName, text2, text3, handle);
      status != CAN_SUCCESS) {
    return status;
  }
  const int netIndex = netIndexOf(netNumber);
  if (netIndex < 0) {
    return CAN_INVALID_NETNUMBER;
  }
  if (isKLineNet(netIndex)) {
    return CAN_NOT_SUPPORTED;
  }
  std::string interface;
  int index = 0;
  if (const int32_t status = usableInterface(netIndex, interface, index); status != CAN_SUCCESS) {
    return status;
  }
  auto opened = std::make_shared<Handle>(netIndex, interface, index);
  if (const int32_t status = opened->open(echo == 1, txTimeout, rxTimeout); status != CAN_SUCCESS) {
    return status;
  }
  void* value = nullptr;
  Handle* raw = opened.get();
  if (const int32_t status = addHandle(std::move(opened), value); status != CAN_SUCCESS) {
    return status;
  }
  netOpened(netIndex, value, interface);
  if (loadRunning(netIndex)) {
    // The tap is there already: this handle's first window starts now.
    const std::lock_guard<std::mutex> guard(raw->lock);
    Kit::startWindow(raw->loadWindow, loadTotals(netIndex, LoadRates{}), raw->lastRxUs);
    raw->loadWindowStarted = true;
  }
  *handle = value;
  setApiRunning(true);
  return CAN_SUCCESS;
}

int32_t VEL_STDCALL canClose(void* handle) { return closeHandle(handle); }

}  // extern "C"
