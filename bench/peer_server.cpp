// The peer process of the cross-process benchmarks: it answers pings on the pipe, sends back
// frames in echo mode and drains the bus in sink mode, always from a waiting CanRead.

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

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

#ifdef _WIN32
long readSome(int fd, void* into, std::size_t size) {
  return _read(fd, into, static_cast<unsigned>(size));
}
long writeSome(int fd, const void* data, std::size_t size) {
  return _write(fd, data, static_cast<unsigned>(size));
}

// Windows tells a process nothing of its parent's end; the pipe does: once the parent is gone
// and the pipe drained, reading its input is a broken pipe.
class ParentWatch {
 public:
  explicit ParentWatch(int commandFd)
      : input_(reinterpret_cast<HANDLE>(_get_osfhandle(commandFd))) {}
  bool gone() const {
    DWORD waiting = 0;
    return PeekNamedPipe(input_, nullptr, 0, nullptr, &waiting, nullptr) == 0 &&
           GetLastError() == ERROR_BROKEN_PIPE;
  }

 private:
  HANDLE input_;
};
#else
long readSome(int fd, void* into, std::size_t size) { return read(fd, into, size); }
long writeSome(int fd, const void* data, std::size_t size) { return write(fd, data, size); }

// A process whose parent died is handed to another one.
class ParentWatch {
 public:
  explicit ParentWatch(int /*commandFd*/) : parent_(getppid()) {}
  bool gone() const { return getppid() != parent_; }

 private:
  pid_t parent_;
};
#endif

bool writeAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const long put = writeSome(fd, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool answer(int fd, char byte) { return writeAll(fd, &byte, 1); }

// A parent that died leaves the peer reading a quiet bus; it goes too.
bool echo(CCanChannel& channel, int answerFd, const ParentWatch& parent) {
  channel.CanClearBuffer();
  if (!answer(answerFd, kEcho)) return false;
  CCMSG frame;
  for (;;) {
    const int32_t status = channel.CanRead(frame);
    if (status == CAN_RX_TIMEOUT) {
      if (parent.gone()) return false;
      continue;
    }
    if (status != 0) return false;
    if (frame.get_Id() == kControlId) return answer(answerFd, kModeDone);
    if (channel.CanSend(frame) != 0) return false;
  }
}

// Batch reads of either record: CanRead for CCMSG, CanReadFd for CCMSGFD.
int32_t readInto(CCanChannel& channel, std::vector<CCMSG>& frames, uint32_t& count) {
  return channel.CanRead(frames, count);
}
int32_t readInto(CCanChannel& channel, std::vector<Types::CCMSGFD>& frames, uint32_t& count) {
  return channel.CanReadFd(frames, &count);
}

template <typename Message>
bool sink(CCanChannel& channel, int answerFd, const ParentWatch& parent, char mode) {
  channel.CanClearBuffer();
  if (!answer(answerFd, mode)) return false;
  std::vector<Message> frames(256);
  SinkTotals totals{};
  uint32_t uncredited = 0;
  for (;;) {
    uint32_t count = static_cast<uint32_t>(frames.size());
    const int32_t status = readInto(channel, frames, count);
    if (status == CAN_RX_TIMEOUT) {
      if (parent.gone()) return false;
      continue;
    }
    if (status != 0) return false;
    for (const Message& frame : std::span(frames).first(count)) {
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

bool sinkFd(CCanChannel& channel, int answerFd, const ParentWatch& parent) {
  if (channel.CanSetFdMode(true, 0) != 0) return false;
  const bool served = sink<Types::CCMSGFD>(channel, answerFd, parent, kSinkFd);
  return channel.CanSetFdMode(false, 0) == 0 && served;
}

}  // namespace

int runPeer(int commandFd, int answerFd) {
#ifdef _WIN32
  // The answers are binary (credits, totals): a text-mode descriptor would turn each byte 10
  // into 13 10.
  _setmode(commandFd, _O_BINARY);
  _setmode(answerFd, _O_BINARY);
#endif
  const ParentWatch parent(commandFd);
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
    if (readSome(commandFd, &command, 1) != 1) return 0;
    bool served = false;
    switch (command) {
      case kPing:
        served = answer(answerFd, kPing);
        break;
      case kEcho:
        served = echo(*channel, answerFd, parent);
        break;
      case kSink:
        served = sink<CCMSG>(*channel, answerFd, parent, kSink);
        break;
      case kSinkFd:
        served = sinkFd(*channel, answerFd, parent);
        break;
      default:
        break;
    }
    if (!served) return 1;
  }
}

}  // namespace VelBench::Peer
