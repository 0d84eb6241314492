#pragma once

#include <cstdint>
#include <string>

#include "abi/net_table.h"
#include "link/link_info.h"

// What the handles of this process share about each net: which of them owns it, how many are
// open, and the rate of an interface that has none of its own (vcan takes any rate, so the rate
// set last counts, 500 kbit/s until one is set).
namespace Vel::SocketCan {

inline int netIndexOf(int32_t netNumber) {
  const Abi::NetEntry* net = Abi::findNet(netNumber);
  return net != nullptr ? net->index : -1;
}
inline const Abi::NetEntry& netAt(int netIndex) {
  return Abi::kNets[static_cast<size_t>(netIndex)];
}
inline bool isKLineNet(int netIndex) {
  return Abi::deviceOf(netAt(netIndex)).kind == Abi::NetKind::KLine;
}

// Ownership holds across processes by the interface's owner record (owner_record.h): a handle
// owns its net when it is the net's owner among the handles of this process and this process
// owns the net's interface.
// A handle opened on the net: the first one of a net in the process is its owner here, and the
// process takes the interface when no living process owns it.
void netOpened(int netIndex, const void* handle, const std::string& interface);
// A handle closed: its ownership passes to the net's handle opened earliest; with the process's
// last handle on the interface, the process gives the interface up.
void netClosed(int netIndex, const void* handle, const std::string& interface);
int openOnNet(int netIndex);

// Whether the handle owns its net; where no living process owns the interface, this process
// takes it, so that ownership passes on from a process that ended or gave it up.
bool ownsNet(int netIndex, const void* handle, const std::string& interface);
void takeNet(int netIndex, const void* handle, const std::string& interface);

// The rate code of a net on an interface without a rate of its own.
int32_t nominalBaud(int netIndex);
void setNominalBaud(int netIndex, int32_t code);

// The data bit rate of FD frames on a net whose interface has no rate of its own (vcan):
// 2 Mbit/s until one is set.
uint32_t nominalDataBitRate(int netIndex);
void setNominalDataBitRate(int netIndex, uint32_t bitRate);
// The data bit rates an interface without rates takes: from the net's nominal rate, which the
// data phase is never slower than, to 10 Mbit/s, beyond what transceivers carry.
inline constexpr uint32_t kMaxDataBitRate = 10'000'000;

// The data bit rate of a net's FD frames: the controller's, or the nominal one on an interface
// that has none.
uint32_t dataBitRateOfNet(int netIndex, const LinkInfo& link);

// The rate a net runs at, in bit/s: the controller's, or the nominal one on an interface that
// has none.
uint32_t bitRateOfNet(int netIndex, const LinkInfo& link);
// The same as a rate code: the code of the controller's rate, the rate itself when no code has
// it.
int32_t baudCodeOfNet(int netIndex, const LinkInfo& link);

}  // namespace Vel::SocketCan
