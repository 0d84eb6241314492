#include "delivery.h"

namespace velcan::socketcand {

void DeliveryCount::sent(std::string_view pending, std::size_t sent) {
  for (std::size_t i = 0; i < sent && i < pending.size(); ++i) {
    if (pending[i] == '<') {
      // The whole message is still in `pending`, so its kind is known from its first word.
      const std::string_view rest = pending.substr(i);
      m_current = rest.starts_with("< frame ") ? Kind::Frame
                  : rest.starts_with("< rtr ") ? Kind::Remote
                                               : Kind::Other;
    } else if (pending[i] == '>') {
      if (m_current != Kind::Other) {
        ++m_frames;
        m_remote += m_current == Kind::Remote ? 1 : 0;
      }
      m_current = Kind::Other;
    }
  }
}

}  // namespace velcan::socketcand
