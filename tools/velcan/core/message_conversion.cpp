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

CCMSGFD toFdMessage(const Frame& frame) {
  CCMSGFD message;
  message.set_Id(frame.id);
  message.set_Len(frame.len);
  message.set_Extended(frame.extended ? 1 : 0);
  message.set_Remote(frame.remote ? 1 : 0);
  message.set_Fd(frame.fd ? 1 : 0);
  message.set_Brs(frame.brs ? 1 : 0);
  message.set_Esi(frame.esi ? 1 : 0);
  for (uint16_t i = 0; i < Frame::kMaxFdData; ++i) {
    message.set_Data(i, frame.data[i]);
  }
  return message;
}

Frame toFrame(const CCMSGFD& message) {
  Frame frame;
  frame.id = message.get_Id();
  frame.len = message.get_Len();
  frame.extended = message.get_Extended() != 0;
  frame.remote = message.get_Remote() != 0;
  frame.fd = message.get_Fd() != 0;
  frame.brs = message.get_Brs() != 0;
  frame.esi = message.get_Esi() != 0;
  frame.lost = message.get_MsgLost();
  for (uint16_t i = 0; i < Frame::kMaxFdData; ++i) {
    frame.data[i] = message.get_Data(i);
  }
  return frame;
}

}  // namespace velcan
