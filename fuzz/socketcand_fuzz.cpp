// libFuzzer target of velcan's socketcand protocol: the bytes a hostile peer sends, cut into
// reads at places the input chooses, go through the message reader and both parsers. Beyond
// the sanitizers it checks that no message text outgrows the bound, and that every frame taken
// is one the formatter writes back into the same frame, so that what serve and bridge pass on
// is what came.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "socketcand/protocol.h"

namespace {

using namespace velcan::socketcand;
using velcan::Frame;

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "socketcand fuzz: check failed: %s\n", what);
    std::abort();
  }
}

std::string_view body(const std::string& message) {
  return std::string_view(message).substr(1, message.size() - 2);  // between '<' and '>'
}

void check(const MessageReader::Item& item) {
  require(item.text.size() <= kMaxMessage, "a message longer than the bound");
  if (!item.ok) {
    return;
  }
  try {
    const Request request = parseRequest(item.text);
    if (request.kind == Request::Kind::Send) {
      const Frame& frame = request.frame;
      require(frame.len <= Frame::kMaxData, "a length above 8");
      require(frame.id <= (frame.extended ? Frame::kMaxExtendedId : Frame::kMaxStandardId),
              "an identifier out of range");
      require(parseRequest(body(formatSend(frame))).frame == frame, "send does not round-trip");
    }
  } catch (const ProtocolError&) {
  }
  try {
    const Reply reply = parseReply(item.text);
    if (reply.kind == Reply::Kind::Frame) {
      const Reply again = parseReply(body(formatFrame(reply.frame, reply.wallMicros)));
      require(again.frame == reply.frame && again.wallMicros == reply.wallMicros,
              "frame does not round-trip");
    }
  } catch (const ProtocolError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  // The first byte sets the size of the reads, 1 to 256 bytes, as a socket may cut them.
  const std::size_t chunk = static_cast<std::size_t>(data[0]) + 1;
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  MessageReader reader;
  std::vector<MessageReader::Item> items;
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    items.clear();
    reader.feed(stream.substr(at, chunk), items);
    for (const auto& item : items) {
      check(item);
    }
  }
  return 0;
}
