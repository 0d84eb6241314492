#include "message_conversion.h"

#include "errors.h"
#include "frame_notation.h"

namespace velcan {

CCMSG toMessage(const Frame& frame) {
  if (frame.fd) {
    throw ArgumentError("frame " + formatFrame(frame) +
                        " is a CAN FD frame, which a classic CCMSG cannot carry");
  }
  CCMSG message;
  message.set_Id(frame.id);
  message.set_Len(frame.len);
  message.set_Extended(frame.extended ? 1 : 0);
  message.set_Remote(frame.remote ? 1 : 0);
  for (uint16_t i = 0; i < Frame::kMaxData; ++i) {
    message.set_Data(i, frame.data[i]);
  }
  return message;
}

Frame toFrame(const CCMSG& message) {
  Frame frame;
  frame.id = message.get_Id();
  frame.len = message.get_Len();
  frame.extended = message.get_Extended() != 0;
  frame.remote = message.get_Remote() != 0;
  frame.lost = message.get_MsgLost();
  for (uint16_t i = 0; i < Frame::kMaxData; ++i) {
    frame.data[i] = message.get_Data(i);
  }
  return frame;
}

}  // namespace velcan
