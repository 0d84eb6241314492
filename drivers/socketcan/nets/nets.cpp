#include "nets/nets.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "abi/baud_table.h"
#include "nets/owner_record.h"

namespace Vel::SocketCan {

namespace {

struct NetState {
  std::vector<const void*> open;        // in the order they were opened
  std::vector<std::string> interfaces;  // of the handles in `open`
  const void* owner = nullptr;
  int32_t nominalBaud = Abi::Pub::KBITS500;
  uint32_t nominalDataBitRate = 2'000'000;
};

struct Nets {
  std::mutex lock;
  std::array<NetState, Abi::kNets.size()> nets;
};

Nets& nets() {
  static Nets* const instance = new Nets;  // handles may close while the process ends
  return *instance;
}

NetState& stateOf(Nets& all, int netIndex) { return all.nets[static_cast<size_t>(netIndex)]; }

// The handles of this process on an interface, whatever their nets.
int openOnInterface(const Nets& all, const std::string& interface) {
  int count = 0;
  for (const NetState& net : all.nets) {
    count += static_cast<int>(std::count(net.interfaces.begin(), net.interfaces.end(), interface));
  }
  return count;
}

}  // namespace

void netOpened(int netIndex, const void* handle, const std::string& interface) {
  Nets& all = nets();
  const std::lock_guard<std::mutex> guard(all.lock);
  NetState& net = stateOf(all, netIndex);
  net.open.push_back(handle);
  net.interfaces.push_back(interface);
  if (net.owner == nullptr) {
    net.owner = handle;
  }
  OwnerRecord::holdOrTake(interface);
}

void netClosed(int netIndex, const void* handle, const std::string& interface) {
  Nets& all = nets();
  const std::lock_guard<std::mutex> guard(all.lock);
  NetState& net = stateOf(all, netIndex);
  const auto at = std::find(net.open.begin(), net.open.end(), handle);
  if (at == net.open.end()) {
    return;
  }
  net.interfaces.erase(net.interfaces.begin() + (at - net.open.begin()));
  net.open.erase(at);
  if (net.owner == handle) {
    net.owner = net.open.empty() ? nullptr : net.open.front();
  }
  if (openOnInterface(all, interface) == 0) {
    OwnerRecord::release(interface);
  }
}

int openOnNet(int netIndex) {
  Nets& all = nets();
  const std::lock_guard<std::mutex> guard(all.lock);
  return static_cast<int>(stateOf(all, netIndex).open.size());
}

bool ownsNet(int netIndex, const void* handle, const std::string& interface) {
  Nets& all = nets();
  const std::lock_guard<std::mutex> guard(all.lock);
  return stateOf(all, netIndex).owner == handle && OwnerRecord::holdOrTake(interface);
}

void takeNet(int netIndex, const void* handle, const std::string& interface) {
  Nets& all = nets();
  const std::lock_guard<std::mutex> guard(all.lock);
  stateOf(all, netIndex).owner = handle;
  OwnerRecord::take(interface);
}

int32_t nominalBaud(int netIndex) {
  Nets& all = nets();
  const std::lock_guard<std::mutex> guard(all.lock);
  return stateOf(all, netIndex).nominalBaud;
}

void setNominalBaud(int netIndex, int32_t code) {
  Nets& all = nets();
  const std::lock_guard<std::mutex> guard(all.lock);
  stateOf(all, netIndex).nominalBaud = code;
}

uint32_t nominalDataBitRate(int netIndex) {
  Nets& all = nets();
  const std::lock_guard<std::mutex> guard(all.lock);
  return stateOf(all, netIndex).nominalDataBitRate;
}

void setNominalDataBitRate(int netIndex, uint32_t bitRate) {
  Nets& all = nets();
  const std::lock_guard<std::mutex> guard(all.lock);
  stateOf(all, netIndex).nominalDataBitRate = bitRate;
}

uint32_t dataBitRateOfNet(int netIndex, const LinkInfo& link) {
  if (link.bitRate != 0) {
    return link.dataBitRate;
  }
  return nominalDataBitRate(netIndex);
}

uint32_t bitRateOfNet(int netIndex, const LinkInfo& link) {
  if (link.bitRate != 0) {
    return link.bitRate;
  }
  const Abi::BaudEntry* entry = Abi::findBaudrate(nominalBaud(netIndex));
  return entry != nullptr ? entry->bitsPerSecond : 0;
}

int32_t baudCodeOfNet(int netIndex, const LinkInfo& link) {
  if (link.bitRate == 0) {
    return nominalBaud(netIndex);
  }
  for (const Abi::BaudEntry& entry : Abi::kBaudrates) {
    if (entry.kind == Abi::NetKind::Can && entry.bitsPerSecond == link.bitRate) {
      return entry.code;
    }
  }
  return static_cast<int32_t>(link.bitRate);
}

}  // namespace Vel::SocketCan
