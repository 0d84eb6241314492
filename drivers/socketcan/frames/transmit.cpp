#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "abi/fd_frame_rules.h"
#include "clock/driver_clock.h"
#include "filters/kernel_filters.h"
#include "frames/frames.h"
#include "handles/handle_table.h"
#include "kit/arguments.h"
#include "kit/frame_bits.h"
#include "kit/status.h"
#include "link/link_info.h"
#include "socket/frame_codec.h"

namespace Vel::SocketCan {

namespace {

constexpr uint64_t kNanosPerMicro = 1'000;
constexpr uint64_t kMicrosPerSecond = 1'000'000;
// A controller's queue that is full empties at the bus's pace: a frame takes 50 to 300 us.
constexpr uint64_t kFirstRetryUs = 50;
constexpr uint64_t kLongestRetryUs = 2'000;

void sleepMicros(uint64_t micros) {
  timespec span{static_cast<time_t>(micros / kMicrosPerSecond),
                static_cast<long>(micros % kMicrosPerSecond * kNanosPerMicro)};
  while (nanosleep(&span, &span) != 0 && errno == EINTR) {
  }
}

// A transmit queue that stays full until the time-out: a controller off the bus says so.
int32_t timedOut(const Handle& handle) {
  LinkInfo link;
  if (queryLink(handle.interface, link) == CAN_SUCCESS && link.found &&
      link.state == CanState::BusOff) {
    return CAN_CONTR_BUSOFF;
  }
  return CAN_TX_TIMEOUT;
}

// Hands the frames to the kernel, waiting out a full queue up to the transmit time-out and
// spacing them by the transmit delay; `sent` counts those it took.
int32_t sendAll(Handle& handle, const canfd_frame* frames, int count, int& sent) {
  const int32_t txTimeout = handle.txTimeoutMs.load(std::memory_order_relaxed);
  const int32_t txDelay = handle.txDelayUs.load(std::memory_order_relaxed);
  uint64_t deadline = 0;
  bool deadlineSet = false;
  uint64_t retry = kFirstRetryUs;
  uint64_t nextTx = 0;
  sent = 0;
  while (sent < count) {
    if (txDelay > 0 && sent > 0) {
      const uint64_t now = monotonicMicros();
      if (now < nextTx) {
        sleepMicros(nextTx - now);
      }
    }
    const int batch = txDelay > 0 ? 1 : count - sent;
    const int taken = handle.socket.send(frames + sent, batch);
    if (taken > 0) {
      {
        const std::lock_guard<std::mutex> guard(handle.lock);
        for (int i = 0; i < taken; ++i) {
          const canfd_frame& frame = frames[sent + i];
          Kit::countSent(handle.counters, fromKernel(frame, isFdBuffer(frame)));
        }
      }
      sent += taken;
      retry = kFirstRetryUs;
      if (txDelay > 0) {
        nextTx = monotonicMicros() + static_cast<uint64_t>(txDelay);
      }
      continue;
    }
    const int error = errno;
    if (error != ENOBUFS && error != EAGAIN && error != EWOULDBLOCK && error != EINTR) {
      return handle.socketFailure(error);
    }
    if (!deadlineSet) {
      deadline = deadlineAfter(txTimeout);
      deadlineSet = true;
    }
    const uint64_t now = monotonicMicros();
    if (now >= deadline) {
      return timedOut(handle);
    }
    const uint64_t pause = std::min(retry, deadline - now);
    if (error == ENOBUFS) {
      // The controller's queue is full; it gives no sign when it has room again.
      sleepMicros(pause);
      retry = std::min(retry * 2, kLongestRetryUs);
    } else {
      pollfd writable{handle.socket.fd(), POLLOUT, 0};
      const timespec limit{static_cast<time_t>((deadline - now) / kMicrosPerSecond),
                           static_cast<long>((deadline - now) % kMicrosPerSecond * kNanosPerMicro)};
      ppoll(&writable, 1, deadline == kNoDeadline ? nullptr : &limit, nullptr);
    }
  }
  return CAN_SUCCESS;
}

// Waits until the kernel has echoed every frame sent: the frames are then on the bus. Frames of
// others that arrive meanwhile wait for the handle's reads.
int32_t awaitEchoes(Handle& handle, int sent) {
  std::unique_lock<std::mutex> held(handle.lock);
  const uint64_t deadline = deadlineAfter(handle.txTimeoutMs.load(std::memory_order_relaxed));
  for (;;) {
    if (handle.closed) {
      return CAN_INVALID_HANDLE;
    }
    if (!handle.polling) {
      if (const int taken = handle.drainToBacklog(); taken < 0) {
        return taken;
      }
    }
    if (handle.confirmed >= sent) {
      return CAN_SUCCESS;
    }
    if (monotonicMicros() >= deadline) {
      return CAN_TX_TIMEOUT;
    }
    handle.wait(held, deadline);
  }
}

// Hands the socket a filter list; one the kernel refuses gives way to every frame, which the kit's
// engine then sorts.
void applyKernelFilter(Handle& handle, const KernelFilter& filter) {
  if (!handle.socket.setFilter(filter)) {
    KernelFilter everything;
    everything.list.push_back({0, 0});
    handle.socket.setFilter(everything);
  }
}

// Sends frames that passed the checks, in the kernel's form; count is set to the number sent
// (confirmed).
int32_t transmitKernelFrames(Handle& handle, const canfd_frame* kernel, int32_t wanted,
                             int32_t* count, Transmission kind) {
  const std::lock_guard<std::mutex> oneAtATime(handle.sending);
  const bool confirmed = kind == Transmission::Confirmed;
  if (confirmed) {
    const std::lock_guard<std::mutex> guard(handle.lock);
    handle.awaited = kernel;
    handle.awaitedCount = wanted;
    handle.confirmed = 0;
    if (!handle.echo) {
      handle.socket.setOwnFrames(true);
    }
    applyKernelFilter(handle, withEchoesOf(kernelFilterFor(handle.filters), kernel, wanted));
  }
  int sent = 0;
  int32_t status = sendAll(handle, kernel, wanted, sent);
  if (confirmed) {
    if (status == CAN_SUCCESS) {
      status = awaitEchoes(handle, sent);
    }
    const std::lock_guard<std::mutex> guard(handle.lock);
    sent = handle.confirmed;
    handle.awaited = nullptr;
    handle.awaitedCount = 0;
    if (!handle.closed) {
      if (!handle.echo) {
        handle.socket.setOwnFrames(false);
      }
      applyKernelFilter(handle, kernelFilterFor(handle.filters));
    }
  }
  *count = sent;
  return status;
}

bool identifierFits(const st_canmsgfd& frame) {
  return frame.id <=
         ((frame.flags & e_CANFD_EXTENDED) != 0 ? Kit::kMaxExtendedId : Kit::kMaxStandardId);
}

// Checks every frame, then converts and sends them: all or none as far as the checks go.
template <typename Record, typename Sendable>
int32_t transmitChecked(const void* value, const Record* frames, int32_t* count, Transmission kind,
                        Sendable sendable) {
  if (const int32_t status = Kit::Arguments::frameRequest(frames, count); status != CAN_SUCCESS) {
    return status;
  }
  const std::shared_ptr<Handle> handle = findHandle(value);
  if (handle == nullptr) {
    return CAN_INVALID_HANDLE;
  }
  bool fdMode = false;
  {
    const std::lock_guard<std::mutex> guard(handle->lock);
    fdMode = handle->fdMode;
  }
  const int32_t wanted = *count;
  if (!std::all_of(frames, frames + wanted,
                   [&](const Record& frame) { return sendable(frame, fdMode); })) {
    *count = 0;
    return CAN_INVALID_PARAMETER;
  }
  // Small batches, the common case, stay on the stack.
  std::array<canfd_frame, kBatchFrames> local;  // every frame is written below
  std::vector<canfd_frame> large;
  canfd_frame* kernel = local.data();
  if (wanted > kBatchFrames) {
    large.resize(static_cast<size_t>(wanted));
    kernel = large.data();
  }
  for (int32_t i = 0; i < wanted; ++i) {
    kernel[i] = toKernelBuffer(frames[i]);
  }
  return transmitKernelFrames(*handle, kernel, wanted, count, kind);
}

}  // namespace

int32_t transmitFrames(const void* value, const st_canmsg* frames, int32_t* count,
                       Transmission kind) {
  return transmitChecked(value, frames, count, kind,
                         [](const st_canmsg& frame, bool) { return Kit::sendable(frame, false); });
}

int32_t transmitFdFrames(const void* value, const st_canmsgfd* frames, int32_t* count,
                         Transmission kind) {
  return transmitChecked(value, frames, count, kind, [](const st_canmsgfd& frame, bool fdMode) {
    return Abi::fdRecordSendable(frame, fdMode) && identifierFits(frame);
  });
}

}  // namespace Vel::SocketCan
