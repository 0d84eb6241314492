#include "nets/nets.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include "abi/baud_table.h"

namespace Vel::SocketCan {

namespace {

struct NetState {
  std::vector<const void*> open;  // in the order they were opened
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

}  // namespace

void netOpened(int netIndex, const void* handle) {
  Nets& all = nets();
  const std::lock_guard<std::mutex> guard(all.lock);
  NetState& net = stateOf(all, netIndex);
  net.open.push_back(handle);
  if (net.owner == nullptr) {
    net.owner = handle;
  }
}

void netClosed(int netIndex, const void* handle) {
  Nets& all = nets();
  const std::lock_guard<std::mutex> guard(all.lock);
  NetState& net = stateOf(all, netIndex);
  net.open.erase(std::remove(net.open.begin(), net.open.end(), handle), net.open.end());
  if (net.owner == handle) {
    net.owner = net.open.empty() ? nullptr : net.open.front();
  }
}

int openOnNet(int netIndex) {
  Nets& all = nets();
  const std::lock_guard<std::mutex> guard(all.lock);
  return static_cast<int>(stateOf(all, netIndex).open.size());
}

bool ownsNet(int netIndex, const void* handle) {
  Nets& all = nets();
  const std::lock_guard<std::mutex> guard(all.lock);
  return stateOf(all, netIndex).owner == handle;
}

void takeNet(int netIndex, const void* handle) {
  Nets& all = nets();
  const std::lock_guard<std::mutex> guard(all.lock);
  stateOf(all, netIndex).owner = handle;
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
