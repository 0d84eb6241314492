#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace velcan::socketcand {

// The messages waiting for one peer's socket, bounded in bytes, so that a peer that reads
// slowly costs frames of its own and never memory or the time of the net: a message that does
// not fit is lost and counted. The first message that fits again is preceded by
// "< error N frames lost >", which tells the peer in the protocol's own terms. Thread-safe: a
// reader of the net pushes, the thread of the socket takes.
class OutboundQueue {
 public:
  // tellLosses: whether the peer is told of lost frames; a server is not, as it would answer the
  // notice with an error of its own.
  explicit OutboundQueue(std::size_t limitBytes, bool tellLosses = true)
      : m_limit(limitBytes), m_tellLosses(tellLosses) {}

  // Returns whether the message was queued; whether the queue was empty before is in wasEmpty,
  // so that only the first message wakes the socket's thread.
  bool push(std::string_view message, bool& wasEmpty);
  // Frames lost before they reached the queue (the driver's count), told like the queue's own.
  void noteLost(uint64_t count);
  // Takes everything queued.
  std::string take();
  // Every frame lost so far, the queue's and the noted ones.
  uint64_t lost() const;

 private:
  mutable std::mutex m_mutex;
  std::size_t m_limit;
  bool m_tellLosses;
  std::string m_queued;
  uint64_t m_lost = 0;
  uint64_t m_untold = 0;
};

}  // namespace velcan::socketcand
