#pragma once

#include <linux/can.h>

#include <cstddef>
#include <vector>

#include "kit/filters.h"

// The kernel's share of a handle's filters. A raw CAN socket takes a list of id/mask filters and
// passes a frame that matches any of them (or, joined, all of them); the kernel then queues only
// those frames, so a handle's queue fills only with what it receives and the frames it loses are
// its own. Where the list expresses the handle's filters (kit/filters.h) exactly, the socket gets
// it; where it cannot (mask-and-pattern filters on data bytes, inclusive and exclusive patterns
// together, a set that would need too many entries), the socket takes every frame and the kit's
// engine alone decides.
namespace Vel::SocketCan {

// Beyond this the kernel would test a frame against a long list for every socket; the kit's
// engine is then cheaper.
inline constexpr std::size_t kMaxKernelFilters = 64;

struct KernelFilter {
  bool exact = false;            // the list passes exactly the frames the handle's filters pass
  bool join = false;             // CAN_RAW_JOIN_FILTERS: a frame must match every entry
  std::vector<can_filter> list;  // empty: no frame passes
};

KernelFilter kernelFilterFor(const Kit::FilterState& filters);

// The same list widened to pass the echoes of frames being sent: the kernel filters a socket's own
// frames like any other, and a confirmed transmission waits for them whatever the handle receives.
// What else the wider list lets in, the kit's engine still refuses; a joined list or one that
// would grow too long takes every frame.
KernelFilter withEchoesOf(KernelFilter filter, const canfd_frame* frames, int count);

// What the kernel does with a frame and a list (net/can/af_can.c, net/can/raw.c), for tests and
// for reasoning: an entry whose mask selects the extended flag but whose identifier is a
// standard one compares only the 11 identifier bits.
bool kernelPasses(const KernelFilter& filter, const can_frame& frame);

}  // namespace Vel::SocketCan
