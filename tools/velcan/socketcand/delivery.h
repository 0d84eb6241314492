#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velcan::socketcand {

// Counts the frames of a stream to a client as the last byte of each leaves, so that what a
// client is said to have got is what it can have read: frames still waiting when it goes, or
// cut off with it, do not count. Remote frames (`< rtr ... >`) are counted apart too, as some
// clients drop them (python-can 4.1's reads `< frame >` only).
class DeliveryCount {
 public:
  // pending: the text not yet sent, whole messages, of which the first `sent` bytes have now
  // gone out. A message may leave over several calls.
  void sent(std::string_view pending, std::size_t sent);

  uint64_t frames() const { return m_frames; }  // data and remote frames
  uint64_t remoteFrames() const { return m_remote; }

 private:
  enum class Kind { Other, Frame, Remote };
  Kind m_current = Kind::Other;  // of the message whose start has gone out
  uint64_t m_frames = 0;
  uint64_t m_remote = 0;
};

}  // namespace velcan::socketcand
