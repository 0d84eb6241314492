/*
 * Gathers messages in one string that push() appends to and take() swaps out whole, each under the
 * mutex; losses add to a running total and to a count the peer has yet to hear of.
 */
#include "outbound_queue.h"

#include "protocol.h"

namespace velcan::socketcand {

bool OutboundQueue::push(std::string_view message, bool& wasEmpty) {
  std::lock_guard lock(m_mutex);
  wasEmpty = m_queued.empty();
  std::string notice;
  if (m_untold > 0 && m_tellLosses) {
    notice =
        formatError(std::to_string(m_untold) + (m_untold == 1 ? " frame" : " frames") + " lost");
  }
  // The notice takes room too, and m_untold is cleared only when a push fits.
  if (m_queued.size() + notice.size() + message.size() > m_limit) {
    ++m_lost;
    ++m_untold;
    return false;
  }
  m_queued += notice;
  m_queued += message;
  m_untold = 0;
  return true;
}

void OutboundQueue::noteLost(uint64_t count) {
  std::lock_guard lock(m_mutex);
  m_lost += count;
  m_untold += count;
}

std::string OutboundQueue::take() {
  std::lock_guard lock(m_mutex);
  std::string out;
  out.swap(m_queued);
  return out;
}

uint64_t OutboundQueue::lost() const {
  std::lock_guard lock(m_mutex);
  return m_lost;
}

}  // namespace velcan::socketcand
