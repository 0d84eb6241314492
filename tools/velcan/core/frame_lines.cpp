#include "frame_lines.h"

#include "frame_notation.h"
#include "frame_time.h"
#include "numbers.h"

namespace velcan {

std::string formatLogLine(uint64_t wallMicros, std::string_view channel, const Frame& frame) {
  return "(" + formatLogSeconds(wallMicros) + ") " + std::string(channel) + " " +
         formatFrame(frame);
}

std::string formatConsoleLine(std::string_view time, std::string_view net, std::size_t netWidth,
                              const Frame& frame, bool indentStandard) {
  // An extended identifier is five digits wider; indented, standard ones line up at the right.
  constexpr std::size_t kStandardIndent = 5;
  constexpr std::size_t kExtendedIdDigits = 8;
  std::string line = " ";
  line += time;
  line += " ";
  if (net.size() < netWidth) {
    line.append(netWidth - net.size(), ' ');
  }
  line += net;
  line += "  ";
  const std::string id = formatId(frame);
  if (indentStandard && id.size() < kExtendedIdDigits) {
    line.append(kStandardIndent, ' ');
  }
  if (frame.fd) {
    // candump gives an FD length two digits and takes the room from the gap before it.
    line += id + "  [" + (frame.len < 10 ? "0" : "") + std::to_string(frame.len) + "]";
  } else {
    line += id + "   [" + std::to_string(frame.len) + "]";
  }
  if (frame.remote) {
    line += "  remote request";
  } else if (!frame.payload().empty()) {
    line += "  " + formatHexBytes(frame.payload(), ' ');
  }
  return line;
}

std::string formatLostNotice(std::string_view net, uint8_t lost) {
  constexpr uint8_t kSaturated = 255;
  std::string count = lost == kSaturated ? std::string("255 or more frames")
                      : lost == 1        ? std::string("1 frame")
                                         : std::to_string(lost) + " frames";
  return count + " lost on " + std::string(net) + " before the next frame";
}

}  // namespace velcan
