// The peer process of the cross-process benchmark: it answers pings on the pipe, sends back
// frames in echo mode and drains the bus in sink mode, always from a waiting CanRead.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <vector>

#include "peer_protocol.h"
#include "peer_server.h"
#include "sim_channels.h"

namespace VelBench::Peer {

namespace {

using Types::CAN_RX_TIMEOUT;
using Types::CCMSG;

bool writeAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = write(fd, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool answer(int fd, char byte) { return writeAll(fd, &byte, 1); }

// A parent that died leaves the peer reading a quiet bus; it goes too.
bool parentGone(pid_t parent) { return getppid() != parent; }

bool echo(CCanChannel& channel, int answerFd, pid_t parent) {
  channel.CanClearBuffer();
  if (!answer(answerFd, kEcho)) return false;
  CCMSG frame;
  for (;;) {
    const int32_t status = channel.CanRead(frame);
    if (status == CAN_RX_TIMEOUT) {
      if (parentGone(parent)) return false;
      continue;
    }
    if (status != 0) return false;
    if (frame.get_Id() == kControlId) return answer(answerFd, kModeDone);
    if (channel.CanSend(frame) != 0) return false;
  }
}

bool sink(CCanChannel& channel, int answerFd, pid_t parent) {
  channel.CanClearBuffer();
  if (!answer(answerFd, kSink)) return false;
  std::vector<CCMSG> frames(256);
  SinkTotals totals{};
  uint32_t uncredited = 0;
  for (;;) {
    uint32_t count = static_cast<uint32_t>(frames.size());
    const int32_t status = channel.CanRead(frames, count);
    if (status == CAN_RX_TIMEOUT) {
      if (parentGone(parent)) return false;
      continue;
    }
    if (status != 0) return false;
    for (const CCMSG& frame : std::span(frames).first(count)) {
      if (frame.get_Id() == kControlId) {
        return writeAll(answerFd, &kEndOfCredits, sizeof kEndOfCredits) &&
               writeAll(answerFd, &totals, sizeof totals);
      }
      totals.lost += frame.get_MsgLost();
      totals.outOfOrder += frame.get_Id() != sequenceId(totals.frames) ? 1U : 0U;
      ++totals.frames;
    }
    uncredited += count;
    if (uncredited >= kCreditFrames) {
      if (!writeAll(answerFd, &uncredited, sizeof uncredited)) return false;
      uncredited = 0;
    }
  }
}

}  // namespace

int runPeer(int commandFd, int answerFd) {
  const pid_t parent = getppid();
  std::unique_ptr<CCanChannel> channel;
  try {
    channel = openChannel(kNet, "velbench-peer");
  } catch (const std::exception&) {
    answer(answerFd, kFailed);
    return 1;
  }
  if (!answer(answerFd, kReady)) return 1;
  for (;;) {
    char command = 0;
    if (read(commandFd, &command, 1) != 1) return 0;
    bool served = false;
    switch (command) {
      case kPing:
        served = answer(answerFd, kPing);
        break;
      case kEcho:
        served = echo(*channel, answerFd, parent);
        break;
      case kSink:
        served = sink(*channel, answerFd, parent);
        break;
      default:
        break;
    }
    if (!served) return 1;
  }
}

}  // namespace VelBench::Peer
