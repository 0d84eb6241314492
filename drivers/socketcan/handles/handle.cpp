#include "handles/handle.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "clock/driver_clock.h"
#include "config/notice.h"
#include "kit/fd_frame_bits.h"
#include "kit/limits.h"
#include "kit/status.h"
#include "socket/frame_codec.h"

namespace Vel::SocketCan {

namespace {

constexpr uint64_t kNanosPerMicro = 1'000;
constexpr int64_t kMicrosPerSecond = 1'000'000;

}  // namespace

Handle::~Handle() {
  if (wakeFd >= 0) {
    ::close(wakeFd);
  }
}

int32_t Handle::open(bool echoOn, int32_t txTimeout, int32_t rxTimeout) {
  echo = echoOn;
  txTimeoutMs = txTimeout;
  rxTimeoutMs = rxTimeout;
  Kit::resetFilters(filters);
  lastRxUs = driverMicros();
  wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd < 0) {
    notice(std::string("an event descriptor cannot be made: ") + std::strerror(errno));
    return CAN_INIT_ERROR;
  }
  return socket.open(interface, ifindex, echoOn);
}

bool Handle::matchesAwaited(const ReceivedFrame& frame) const {
  if (awaited == nullptr || confirmed >= awaitedCount) {
    return false;
  }
  const canfd_frame& expected = awaited[confirmed];
  const bool fd = isFdBuffer(expected);
  if (frame.fd != fd || frame.frame.can_id != expected.can_id || frame.frame.len != expected.len ||
      (fd && (frame.frame.flags & CANFD_BRS) != (expected.flags & CANFD_BRS))) {
    return false;
  }
  const size_t bytes = (expected.can_id & CAN_RTR_FLAG) != 0 ? 0 : expected.len;
  return std::memcmp(frame.frame.data, expected.data, bytes) == 0;
}

// Everything the kernel says about one frame reaches the handle here: its loss count, its echo,
// its counters, the filters, its time.
bool Handle::deliver(const ReceivedFrame& frame, st_canmsgfd& out) {
  const uint32_t lost = frame.drops - lastDrops;  // the kernel's count wraps at 2^32
  lastDrops = frame.drops;
  pendingLost += lost;
  if (isErrorFrame(frame.frame)) {
    return false;
  }
  if (frame.own) {
    if (matchesAwaited(frame)) {
      ++confirmed;
    }
    if (!echo) {
      return false;
    }
  }
  // Queued before FD mode went off: such a handle is given no FD frame.
  if (frame.fd && !fdMode) {
    return false;
  }
  st_canmsgfd message = fromKernel(frame.frame, frame.fd);
  if (!frame.own) {
    Kit::countArrived(counters, message);
  }
  if (softwareFilter && !Kit::passesFilters(filters, Kit::classicView(message))) {
    return false;
  }
  uint64_t systemNanos = frame.softwareNanos;
  if (frame.adapterNanos != 0) {
    systemNanos = adapterTime.toSystem(
        frame.adapterNanos, systemNanos != 0 ? systemNanos : systemMicros() * kNanosPerMicro);
  }
  const uint64_t micros = systemNanos != 0 ? driverMicrosOf(systemNanos) : driverMicros();
  message.msgLost = Kit::msgLostOf(pendingLost);
  pendingLost = 0;
  message.tstamp = static_cast<uint32_t>(micros);
  lastRxUs = micros;
  out = message;
  return true;
}

namespace {

void store(const st_canmsgfd& from, st_canmsgfd& to) { to = from; }
void store(const st_canmsgfd& from, st_canmsg& to) { to = classicRecord(from); }

}  // namespace

template <typename Record>
int Handle::takeInto(Record* out, int wanted, bool toBacklog) {
  int delivered = 0;
  while (!toBacklog && delivered < wanted && !backlog.empty()) {
    const st_canmsgfd& next = backlog.front();
    // Kept while FD mode was on; the mode is off now.
    if ((next.flags & e_CANFD_FD) == 0 || fdMode) {
      store(next, out[delivered++]);
    }
    backlog.pop_front();
  }
  bool added = false;
  while (toBacklog || delivered < wanted) {
    const int asked = toBacklog ? kBatchFrames : std::min(wanted - delivered, kBatchFrames);
    const int got = socket.receive(batch, received.data(), asked);
    if (got < 0) {
      const int error = errno;
      if (delivered > 0) {
        break;  // the frames taken so far first; the socket has forgotten its error
      }
      return socketFailure(error);
    }
    for (int i = 0; i < got; ++i) {
      st_canmsgfd message;
      if (!deliver(received[static_cast<size_t>(i)], message)) {
        continue;
      }
      if (!toBacklog) {
        store(message, out[delivered++]);
      } else if (backlog.size() < kMaxBacklog) {
        backlog.push_back(message);
        added = true;
      } else {
        ++pendingLost;
        ++lostTotal;  // the kernel does not know of these
      }
    }
    if (got < asked) {
      break;
    }
  }
  if (added) {
    wake();
  }
  return delivered;
}

template <typename Record>
int Handle::take(Record* out, int wanted) {
  return takeInto(out, wanted, false);
}

template int Handle::take<st_canmsg>(st_canmsg* out, int wanted);
template int Handle::take<st_canmsgfd>(st_canmsgfd* out, int wanted);

int Handle::drainToBacklog() {
  const int taken = takeInto(static_cast<st_canmsgfd*>(nullptr), 0, true);
  return taken < 0 ? taken : 0;
}

void Handle::clear() {
  backlog.clear();
  for (;;) {
    const int got = socket.receive(batch, received.data(), kBatchFrames);
    for (int i = 0; i < got; ++i) {
      st_canmsgfd dropped;
      deliver(received[static_cast<size_t>(i)], dropped);
    }
    if (got < kBatchFrames) {
      break;
    }
  }
  pendingLost = 0;
}

uint64_t Handle::lostSoFar() {
  // The socket's own count: a frame's count tells only of the drops before it was queued, and
  // the last drops may have no frame after them yet.
  uint32_t drops = 0;
  if (socket.drops(drops)) {
    lostTotal += drops - countedDrops;  // the kernel's count wraps at 2^32
    countedDrops = drops;
  }
  return lostTotal;
}

void Handle::wait(std::unique_lock<std::mutex>& held, uint64_t deadline) {
  if (polling) {
    if (deadline == kNoDeadline) {
      changed.wait(held);
    } else {
      const uint64_t now = monotonicMicros();
      changed.wait_for(held, std::chrono::microseconds(deadline > now ? deadline - now : 0));
    }
    return;
  }
  polling = true;
  uint64_t drained = 0;
  while (read(wakeFd, &drained, sizeof drained) > 0) {
  }
  held.unlock();
  pollfd watched[2] = {{socket.fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
  timespec limit{};
  timespec* timeout = nullptr;
  if (deadline != kNoDeadline) {
    const uint64_t now = monotonicMicros();
    const uint64_t left = deadline > now ? deadline - now : 0;
    limit.tv_sec = static_cast<time_t>(left / kMicrosPerSecond);
    limit.tv_nsec = static_cast<long>(left % kMicrosPerSecond * kNanosPerMicro);
    timeout = &limit;
  }
  ppoll(watched, 2, timeout, nullptr);
  held.lock();
  polling = false;
  changed.notify_all();
}

void Handle::wake() {
  if (polling) {
    const uint64_t one = 1;
    const ssize_t written = write(wakeFd, &one, sizeof one);
    static_cast<void>(written);  // a full counter wakes the poller as well
  }
  changed.notify_all();
}

int32_t Handle::socketFailure(int error) const {
  switch (error) {
    case ENETDOWN:
      notice(interface + ": the interface went down");
      return CAN_NET_NOT_AVAILABLE;
    case ENODEV:
    case ENXIO:
      notice(interface + ": the interface is gone");
      return CAN_NET_NOT_AVAILABLE;
    default:
      notice(interface + ": the CAN socket failed: " + std::strerror(error));
      return CAN_DRIVER_ERROR;
  }
}

}  // namespace Vel::SocketCan
