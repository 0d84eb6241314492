#include "config/settings.h"

#include <cstdlib>
#include <mutex>

#include "config/notice.h"
#include "kit/status.h"

namespace Vel::SocketCan {

namespace {

struct Settings {
  NetMapResult map;
};

const Settings& settings() {
  static const Settings loaded = [] {
    Settings s;
    const char* text = std::getenv("VEL_SOCKETCAN_NETS");
    if (text == nullptr || *text == '\0') {
      s.map.ok = true;
      s.map.map = defaultNetMap();
    } else {
      s.map = parseNetMap(text);
    }
    return s;
  }();
  return loaded;
}

}  // namespace

int32_t processNetMap(const NetMap*& map) {
  const Settings& s = settings();
  if (!s.map.ok) {
    notice("VEL_SOCKETCAN_NETS is refused: " + s.map.error);
    map = nullptr;
    return CAN_INIT_ERROR;
  }
  map = &s.map.map;
  return CAN_SUCCESS;
}

int32_t interfaceOfNet(int netIndex, std::string& interface) {
  const NetMap* map = nullptr;
  if (const int32_t status = processNetMap(map); status != CAN_SUCCESS) {
    return status;
  }
  interface = map->interfaces[static_cast<size_t>(netIndex)];
  if (interface.empty()) {
    const std::string name(Abi::kNets[static_cast<size_t>(netIndex)].name);
    notice(name + ": no interface carries this net (map one: VEL_SOCKETCAN_NETS=" + name +
           "=vcan0)");
    return CAN_NET_NOT_AVAILABLE;
  }
  return CAN_SUCCESS;
}

}  // namespace Vel::SocketCan
