/*
 * Turns the bytes of a connection into requests and replies, and frames back into text.
 * MessageReader::feed cuts the stream into items, and the text of a good item goes to parseRequest
 * or parseReply, which split it into words and choose by the first one. Both read identifiers and
 * lengths through the same helpers, and the format functions write what those helpers accept. The
 * parsers throw ProtocolError for bad input, while feed reports it as an item and reads on. Only
 * MessageReader keeps state between calls.
 */
#include "protocol.h"

#include <charconv>
#include <cstdio>

namespace velcan::socketcand {
namespace {

// Unlike std::isspace this is defined for negative char values, which bytes from 0x80 up can be,
// and does not depend on the locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isSpace(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// The words are views into text, so its buffer must outlive them. Runs of whitespace count as one
// separator, and blank text gives no words.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSpace(text[i])) {
      ++i;
    }
    const std::size_t start = i;
    while (i < text.size() && !isSpace(text[i])) {
      ++i;
    }
    if (i > start) {
      out.push_back(text.substr(start, i - start));
    }
  }
  return out;
}

// Shortens what a peer sent for an error message, which echoes it.
std::string quoted(std::string_view text) {
  constexpr std::size_t kShown = 24;
  std::string out(text.substr(0, kShown));
  for (char& c : out) {
    // Where char is signed, bytes from 0x80 up are negative and fall to the first test; where it
    // is unsigned, the second catches them.
    if (c < 0x20 || c > 0x7E || c == '<' || c == '>') {
      c = '?';  // an error message must stay one message of printable text
    }
  }
  return "'" + out + (text.size() > kShown ? "...'" : "'");
}

// Callers pass at most 8 for maxDigits, so the value cannot overflow 32 bits.
uint32_t parseHex(std::string_view text, std::size_t maxDigits, std::string_view what) {
  uint32_t value = 0;
  if (text.empty() || text.size() > maxDigits) {
    throw ProtocolError(std::string(what) + " " + quoted(text) + " is not 1 to " +
                        std::to_string(maxDigits) + " hex digits");
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // from_chars stops quietly at the first character that is not a digit, so the end must be
  // checked as well: "1G" would otherwise read as 1. A sign or a "0x" prefix is refused the same
  // way.
  if (error != std::errc() || end != text.data() + text.size()) {
    throw ProtocolError(std::string(what) + " " + quoted(text) + " is not hex");
  }
  return value;
}

// 8 hex digits make an extended identifier, fewer a standard one, as socketcand reads them.
void parseId(std::string_view text, Frame& frame) {
  frame.id = parseHex(text, 8, "identifier");
  // The count of digits decides, not the value: "00000123" is extended identifier 0x123, "123" the
  // standard one.
  frame.extended = text.size() == 8;
  const uint32_t limit = frame.extended ? Frame::kMaxExtendedId : Frame::kMaxStandardId;
  if (frame.id > limit) {
    throw ProtocolError("identifier " + quoted(text) + " is out of range");
  }
}

uint8_t parseLength(std::string_view text) {
  const uint32_t len = parseHex(text, 1, "length");
  // One hex digit reaches 15, so 9 to F must be refused here; parseSend relies on this bound when
  // it fills the data.
  if (len > Frame::kMaxData) {
    throw ProtocolError("length " + quoted(text) + " is above 8");
  }
  return static_cast<uint8_t>(len);
}

// args holds the command word first, so the data bytes start at args[3]. "send 123 2 DE AD" is
// five words, which leaves 5 - 3 = 2 bytes to match the length.
Frame parseSend(const std::vector<std::string_view>& args, bool remote) {
  if (args.size() < 3) {
    throw ProtocolError(std::string(args[0]) + " needs an identifier and a length");
  }
  Frame frame;
  frame.remote = remote;
  parseId(args[1], frame);
  frame.len = parseLength(args[2]);
  const std::size_t bytes = args.size() - 3;
  // The length of a remote frame is the one it asks for, so no bytes may follow it.
  if (remote ? bytes != 0 : bytes != frame.len) {
    throw ProtocolError(std::string(args[0]) + " with length " + std::to_string(frame.len) +
                        " has " + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes"));
  }
  for (std::size_t i = 0; i < bytes; ++i) {
    frame.data[i] = static_cast<uint8_t>(parseHex(args[3 + i], 2, "byte"));
  }
  return frame;
}

// SECONDS.MICROS, the micros exactly six digits as socketcand writes them.
uint64_t parseStamp(std::string_view text) {
  // Without a dot, seconds is the whole text and micros is empty, which the check below refuses.
  const std::size_t dot = text.find('.');
  const std::string_view seconds = text.substr(0, dot);
  const std::string_view micros =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  uint64_t s = 0;
  uint64_t us = 0;
  const auto digits = [](std::string_view part, uint64_t& value, std::size_t maxDigits) {
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    return !part.empty() && part.size() <= maxDigits && error == std::errc() &&
           end == part.data() + part.size();
  };
  // Twelve digits of seconds times 1000000 stay below 10^18 and fit 64 bits. Exactly six digits of
  // micros are needed because they are read as a whole number: ".5" would come out as 5
  // microseconds, not half a second.
  if (!digits(seconds, s, 12) || !digits(micros, us, 6) || micros.size() != 6) {
    throw ProtocolError("time stamp " + quoted(text) + " is not SECONDS.MICROS");
  }
  return s * 1000000 + us;
}

// The data of a frame from the server: hex pairs, in one word as socketcand writes them or in
// several as its protocol document shows them.
void parseFrameData(std::span<const std::string_view> args, Frame& frame) {
  std::string hex;
  for (std::string_view word : args) {
    // Checked word by word, as joining could hide a split byte: "D EAD" would become the even
    // "DEAD".
    if (word.size() % 2 != 0) {
      throw ProtocolError("frame data " + quoted(word) + " is not whole bytes");
    }
    hex += word;
  }
  // This must come before the loop, which writes into the frame's data by index.
  if (hex.size() > std::size_t{2} * Frame::kMaxData) {
    throw ProtocolError("frame data of more than 8 bytes");
  }
  frame.len = static_cast<uint8_t>(hex.size() / 2);
  for (std::size_t i = 0; i < frame.len; ++i) {
    frame.data[i] =
        static_cast<uint8_t>(parseHex(std::string_view(hex).substr(2 * i, 2), 2, "frame byte"));
  }
}

// Pads to 8 or 3 digits because parseId tells the two kinds of identifier apart by the width;
// extended 0x123 must go out as "00000123".
std::string hexId(const Frame& frame) {
  char text[9];
  std::snprintf(text, sizeof text, frame.extended ? "%08X" : "%03X", frame.id);
  return text;
}

std::string stamp(uint64_t wallMicros) {
  char text[32];
  // The padding keeps the place value: 1000005 microseconds give "1.000005", which parseStamp
  // reads back as the same number.
  std::snprintf(text, sizeof text, "%llu.%06llu",
                static_cast<unsigned long long>(wallMicros / 1000000),
                static_cast<unsigned long long>(wallMicros % 1000000));
  return text;
}

std::string xmlAttribute(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

// State and text carry over from call to call, so a message may be split anywhere: "< op" and then
// "en can0 >" give one item, "open can0".
void MessageReader::feed(std::string_view bytes, std::vector<Item>& out) {
  for (const char c : bytes) {
    switch (m_state) {
      case State::Between:
        if (c == '<') {
          m_state = State::Inside;
          m_text.clear();
        } else if (!isSpace(c)) {
          m_state = State::Stray;
          m_text.assign(1, c);
        }
        break;
      case State::Stray:
        if (c == '<') {
          // Stray text is reported only when the next '<' ends it, so a long run of it gives one
          // item.
          out.push_back({false, "text outside a message: " + quoted(m_text)});
          m_state = State::Inside;
          m_text.clear();
        } else if (m_text.size() < kMaxMessage) {
          m_text += c;  // only the start is shown
        }
        break;
      case State::Inside:
        if (c == '>') {
          out.push_back({true, std::string(trim(m_text))});
          m_state = State::Between;
        } else if (c == '<') {
          // The '<' that cuts this message also opens the next, so the state stays Inside with
          // empty text.
          out.push_back({false, "message cut short: " + quoted(trim(m_text))});
          m_text.clear();
        } else if (m_text.size() + 2 >= kMaxMessage) {
          // The 2 stands for the brackets: 254 characters between them still pass, and one more
          // makes the message too long.
          out.push_back({false, "message longer than " + std::to_string(kMaxMessage) +
                                    " characters: " + quoted(trim(m_text))});
          m_state = State::Overlong;
        } else {
          m_text += c;
        }
        break;
      case State::Overlong:
        // Closes the long message without an item, as it was reported when it passed the limit.
        if (c == '>') {
          m_state = State::Between;
        } else if (c == '<') {
          m_state = State::Inside;  // the next message starts here; the long one was reported
          m_text.clear();
        }
        break;
    }
  }
}

// The words point into message, but the request copies the bus name and so does not depend on the
// caller's buffer.
Request parseRequest(std::string_view message) {
  const std::vector<std::string_view> args = words(message);
  if (args.empty()) {
    throw ProtocolError("empty message");
  }
  const std::string_view command = args[0];
  Request request;
  // The count leaves out the command word itself.
  const auto expectArgs = [&](std::size_t count) {
    if (args.size() != count + 1) {
      throw ProtocolError(std::string(command) + " takes " + std::to_string(count) +
                          (count == 1 ? " argument" : " arguments"));
    }
  };
  if (command == "open") {
    expectArgs(1);
    if (args[1].size() > kMaxBusName) {
      throw ProtocolError("bus name " + quoted(args[1]) + " is too long");
    }
    request.kind = Request::Kind::Open;
    request.bus = args[1];
  } else if (command == "rawmode" || command == "controlmode" || command == "bcmmode" ||
             command == "echo") {
    expectArgs(0);
    // The enclosing condition admits just these four words, so the last branch can only be echo.
    request.kind = command == "rawmode"       ? Request::Kind::RawMode
                   : command == "controlmode" ? Request::Kind::ControlMode
                   : command == "bcmmode"     ? Request::Kind::BcmMode
                                              : Request::Kind::Echo;
  } else if (command == "send" || command == "sendrtr") {
    request.kind = Request::Kind::Send;
    request.frame = parseSend(args, command == "sendrtr");
  } else if (command == "statistics") {
    expectArgs(1);
    uint32_t ms = 0;
    const auto [end, error] = std::from_chars(args[1].data(), args[1].data() + args[1].size(), ms);
    // Refuses trailing text such as "100ms", a minus sign, and values beyond 32 bits; 0 passes.
    if (error != std::errc() || end != args[1].data() + args[1].size()) {
      throw ProtocolError("statistics interval " + quoted(args[1]) + " is not milliseconds");
    }
    request.kind = Request::Kind::Statistics;
    request.intervalMs = ms;
  } else {
    throw ProtocolError("unknown command " + quoted(command));
  }
  return request;
}

Reply parseReply(std::string_view message) {
  const std::vector<std::string_view> args = words(message);
  Reply reply;
  if (args.empty()) {
    reply.text = message;
    return reply;
  }
  const std::string_view word = args[0];
  // With further words, as in "hi there", these are not taken as the plain answers and end up as
  // Other.
  if ((word == "hi" || word == "ok" || word == "echo") && args.size() == 1) {
    reply.kind = word == "hi"   ? Reply::Kind::Hi
                 : word == "ok" ? Reply::Kind::Ok
                                : Reply::Kind::Echo;
  } else if (word == "frame" || word == "rtr") {
    if (args.size() < 3) {
      throw ProtocolError(std::string(word) + " needs an identifier and a time stamp");
    }
    reply.kind = Reply::Kind::Frame;
    parseId(args[1], reply.frame);
    reply.wallMicros = parseStamp(args[2]);
    if (word == "rtr") {
      if (args.size() != 4) {
        throw ProtocolError("rtr needs a length");
      }
      reply.frame.remote = true;
      reply.frame.len = parseLength(args[3]);
    } else {
      // A frame without data has just three words, so the span is empty and the length becomes 0.
      parseFrameData(std::span(args).subspan(3), reply.frame);
    }
  } else if (word == "error") {
    reply.kind = Reply::Kind::Error;
    // The first word is "error", so find() meets it first; 5 is its length. Cutting from message
    // rather than joining args keeps the server's own spacing.
    reply.text = trim(message.substr(message.find("error") + 5));
  } else if (word == "stat") {
    reply.kind = Reply::Kind::Statistics;
    reply.text = message;
  } else {
    reply.text = message;
  }
  return reply;
}

// A remote frame carries its length in place of data, since parseReply cannot derive it from hex
// pairs there.
std::string formatFrame(const Frame& frame, uint64_t wallMicros) {
  if (frame.remote) {
    return "< rtr " + hexId(frame) + " " + stamp(wallMicros) + " " + std::to_string(frame.len) +
           " >";
  }
  std::string data;
  for (const uint8_t byte : frame.payload()) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", byte);
    data += pair;
  }
  // With no data the two spaces stay, which is what readers split the message by.
  return "< frame " + hexId(frame) + " " + stamp(wallMicros) + " " + data + " >";
}

// Bytes go out as separate words after an explicit length, as parseSend expects, unlike the single
// hex word of formatFrame.
std::string formatSend(const Frame& frame) {
  if (frame.remote) {
    return "< sendrtr " + hexId(frame) + " " + std::to_string(frame.len) + " >";
  }
  const auto bytes = frame.payload();
  std::string out = "< send " + hexId(frame) + " " + std::to_string(bytes.size());
  for (const uint8_t byte : bytes) {
    char pair[4];
    std::snprintf(pair, sizeof pair, " %02X", byte);
    out += pair;
  }
  return out + " >";
}

// The text goes in unchanged, so it must hold no '<' or '>', which MessageReader would take as a
// message boundary; quoted() replaces them in what a peer sent.
std::string formatError(std::string_view what) { return "< error " + std::string(what) + " >"; }

// Received comes before sent, and bytes before packets in each pair.
std::string formatStatistics(uint64_t rxBytes, uint64_t rxPackets, uint64_t txBytes,
                             uint64_t txPackets) {
  return "< stat " + std::to_string(rxBytes) + " " + std::to_string(rxPackets) + " " +
         std::to_string(txBytes) + " " + std::to_string(txPackets) + " >";
}

// Names and the address are escaped, so a '&' or quote in them cannot break the XML. Without buses
// the beacon simply has no Bus elements.
std::string formatBeacon(std::string_view host, std::string_view address, uint16_t port,
                         std::span<const std::string> buses) {
  std::string out = "<CANBeacon name=\"" + xmlAttribute(host) +
                    "\" type=\"SocketCAN\" description=\"velcan serve\"><URL>can://" +
                    xmlAttribute(address) + ":" + std::to_string(port) + "</URL>";
  for (const std::string& bus : buses) {
    out += "<Bus name=\"" + xmlAttribute(bus) + "\"/>";
  }
  return out + "</CANBeacon>";
}

}  // namespace velcan::socketcand
