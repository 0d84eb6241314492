#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "abi/st_canmsg.h"
#include "abi/st_canmsgfd.h"
#include "clock/adapter_time.h"
#include "kit/busload.h"
#include "kit/counters.h"
#include "kit/filters.h"
#include "kit/receive_loop.h"
#include "socket/can_socket.h"

// One open handle: a raw CAN socket bound to the net's interface, the handle's settings and
// filters, and what its reception keeps between calls.
//
// Reading the socket happens with the handle's lock held and never waits; waiting happens without
// it. Of the threads that wait on one handle (reads, and a confirmed transmission waiting for the
// kernel's echo) one polls the socket and the others wait on `changed`, so that a frame, a break
// or a close reaches every one of them: the poller takes what arrived and tells the others.
namespace Vel::SocketCan {

// Frames a confirmed transmission takes off the socket on behalf of the handle's reads, kept
// until they read them; beyond this they count as lost.
inline constexpr size_t kMaxBacklog = 4096;

struct Handle {
  Handle(int net, std::string name, int index)
      : netIndex(net), interface(std::move(name)), ifindex(index) {}
  ~Handle();
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  // CAN_SUCCESS or the status of a socket that could not be set up.
  int32_t open(bool echoOn, int32_t txTimeout, int32_t rxTimeout);

  const int netIndex;
  const std::string interface;
  const int ifindex;
  const void* value = nullptr;  // what the caller holds, set when the handle joins the table
  CanSocket socket;
  int wakeFd = -1;  // an eventfd: written to end the poller's wait

  std::mutex lock;  // everything below
  std::condition_variable changed;

  // Settings. The transmit ones are read by every send, without the lock.
  bool echo = false;
  std::atomic<int32_t> txTimeoutMs{0};
  int32_t rxTimeoutMs = 0;
  std::atomic<int32_t> txDelayUs{0};
  Kit::FilterState filters{};
  bool softwareFilter = false;  // whether the kit's engine looks at each frame
  int32_t filteredLoadMode = 0;
  // FD mode: the socket takes and gives FD frames (CAN_RAW_FD_FRAMES). While it is off, FD frames
  // neither reach the handle nor count as lost.
  bool fdMode = false;

  // Reception.
  bool closed = false;
  bool polling = false;
  Kit::ReadBreaks reads{};  // the reads that wait, and the breaks that end them
  std::deque<st_canmsgfd> backlog;
  uint32_t lastDrops = 0;     // the drop count of the last frame taken
  uint64_t pendingLost = 0;   // lost since the last frame delivered
  uint32_t countedDrops = 0;  // the socket's drop count when lostTotal last took it
  uint64_t lostTotal = 0;     // frames lost since the handle opened
  uint64_t lastRxUs = 0;
  AdapterTime adapterTime;
  Kit::NetCounters counters{};

  // A confirmed transmission waiting for the kernel's echo of its frames, in order.
  const canfd_frame* awaited = nullptr;
  int awaitedCount = 0;
  int confirmed = 0;

  // Bus load windows.
  bool loadWindowStarted = false;
  Kit::LoadWindow loadWindow{};
  Kit::LoadWindow filteredWindow{};

  // One transmission at a time, so that a confirmed one knows its echoes.
  std::mutex sending;

  ReceiveBatch batch;
  std::array<ReceivedFrame, kBatchFrames> received;

  // --- With `lock` held:

  // Takes up to `wanted` frames that the handle receives, first from the backlog, then from the
  // socket, into out (st_canmsg for the classic reads, which FD mode excludes, or st_canmsgfd).
  // The number delivered, or a status below 0 when the socket fails (the interface went down or
  // away).
  template <typename Record>
  int take(Record* out, int wanted);
  // Everything queued goes to the backlog (a confirmed transmission looking for its echoes);
  // 0, or a status below 0 as for take.
  int drainToBacklog();
  // Drops what is queued; the frames lost before stay in the total.
  void clear();
  // Every frame lost since the handle opened, also those that no frame has followed yet.
  uint64_t lostSoFar();

  // Waits until the socket has frames, or someone calls wake(), or the deadline
  // (monotonicMicros) passes; the lock is given up meanwhile.
  void wait(std::unique_lock<std::mutex>& held, uint64_t deadline);
  // Ends the waits of wait() so that the waiters look again.
  void wake();

  // The status that a failed socket call gives, with a notice.
  int32_t socketFailure(int error) const;

 private:
  bool deliver(const ReceivedFrame& frame, st_canmsgfd& out);
  bool matchesAwaited(const ReceivedFrame& frame) const;
  template <typename Record>
  int takeInto(Record* out, int wanted, bool toBacklog);
};

}  // namespace Vel::SocketCan
