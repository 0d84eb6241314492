#include <cstdint>
#include <iterator>

#include "types/conversions.h"

namespace Vel::Types {

namespace {
// All eight data bytes travel in both directions, whatever the length says.
constexpr uint16_t kDataBytes = static_cast<uint16_t>(std::size(st_canmsg{}.data));
}  // namespace

st_canmsg toRecord(const CCMSG& message) {
  st_canmsg record{};  // msgLost and tstamp are the driver's to fill; they stay 0
  record.id = message.get_Id();
  record.extended = message.get_Extended();
  record.len = message.get_Len();
  record.remote = message.get_Remote();
  for (uint16_t k = 0; k < kDataBytes; ++k) {
    record.data[k] = message.get_Data(k);
  }
  return record;
}

void fromRecord(const st_canmsg& record, CCMSG& message) {
  // The record's tstamp is not taken: the message keeps the time stamp the application set.
  message.set_Id(record.id);
  message.set_Extended(record.extended);
  message.set_Len(record.len);
  message.set_Remote(record.remote);
  message.set_MsgLost(record.msgLost);
  for (uint16_t k = 0; k < kDataBytes; ++k) {
    message.set_Data(k, record.data[k]);
  }
}

}  // namespace Vel::Types
