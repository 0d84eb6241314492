#include "socketcand/delivery.h"
#include "socketcand/protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "socketcand/endpoint.h"
#include "socketcand/outbound_queue.h"

namespace velcan::socketcand {
namespace {

std::vector<MessageReader::Item> feedAll(MessageReader& reader, std::string_view bytes) {
  std::vector<MessageReader::Item> items;
  reader.feed(bytes, items);
  return items;
}

TEST(SocketcandReader, SplitsMessagesAcrossReadsAndSkipsWhitespace) {
  MessageReader reader;
  EXPECT_TRUE(feedAll(reader, "< hi >\n < open vir").size() == 1);
  EXPECT_TRUE(reader.midMessage());
  const auto items = feedAll(reader, "t1 ><rawmode>");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_TRUE(items[0].ok);
  EXPECT_EQ(items[0].text, "open virt1");
  EXPECT_EQ(items[1].text, "rawmode");
  EXPECT_FALSE(reader.midMessage());
}

TEST(SocketcandReader, ReportsBadTextOnceAndReadsOn) {
  struct Case {
    std::string bytes;
    std::string error;  // the start of the one error reported
  };
  const std::vector<Case> cases = {
      {"garbage< echo >", "text outside a message: 'garbage'"},
      {"< send 123 <echo>", "message cut short: 'send 123'"},
      {"<" + std::string(1000, 'x') + "><echo>", "message longer than 256 characters"},
      {"<" + std::string(1000, 'x') + "<echo>", "message longer than 256 characters"},
  };
  for (const Case& c : cases) {
    MessageReader reader;
    const auto items = feedAll(reader, c.bytes);
    ASSERT_EQ(items.size(), 2u) << c.bytes.substr(0, 30);
    EXPECT_FALSE(items[0].ok);
    EXPECT_EQ(items[0].text.rfind(c.error, 0), 0u) << items[0].text;
    EXPECT_TRUE(items[1].ok);
    EXPECT_EQ(items[1].text, "echo");
  }
}

TEST(SocketcandReader, AnOverlongMessageFedByteByByteIsReportedOnce) {
  MessageReader reader;
  std::vector<MessageReader::Item> items;
  reader.feed("<", items);
  for (int i = 0; i < 100000; ++i) {
    reader.feed("y", items);
  }
  reader.feed("><echo>", items);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_FALSE(items[0].ok);
  EXPECT_LT(items[0].text.size(), 100u);
}

TEST(SocketcandRequest, ReadsSendAsPythonCanAndVelcanWriteIt) {
  struct Case {
    std::string message;
    Frame frame;
  };
  const std::vector<Case> cases = {
      // python-can: the identifier unpadded, the bytes in lower case without leading zeros.
      {"send 123 4 de ad be f", {0x123, false, false, 4, {0xDE, 0xAD, 0xBE, 0x0F}}},
      {"send 7FF 0", {0x7FF, false, false, 0, {}}},
      {"send 1ABCDEF0 8 1 2 3 4 5 6 7 8", {0x1ABCDEF0, true, false, 8, {1, 2, 3, 4, 5, 6, 7, 8}}},
      {"send 00000001 1 FF", {1, true, false, 1, {0xFF}}},
      {"sendrtr 100 3", {0x100, false, true, 3, {}}},
  };
  for (const Case& c : cases) {
    const Request request = parseRequest(c.message);
    EXPECT_EQ(request.kind, Request::Kind::Send) << c.message;
    EXPECT_EQ(request.frame, c.frame) << c.message;
    // What the bridge writes reads back as the same frame.
    const std::string written = formatSend(c.frame);
    EXPECT_EQ(parseRequest(written.substr(1, written.size() - 2)).frame, c.frame) << written;
  }
}

TEST(SocketcandRequest, RefusesBadCommandsWithTheReason) {
  struct Case {
    std::string message;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"", "empty message"},
      {"bogus", "unknown command 'bogus'"},
      {"open", "open takes 1 argument"},
      {"open a b", "open takes 1 argument"},
      {"open " + std::string(65, 'b'), "is too long"},
      {"rawmode now", "rawmode takes 0 arguments"},
      {"send 123", "needs an identifier and a length"},
      {"send 800 0", "identifier '800' is out of range"},
      {"send 20000000 0", "identifier '20000000' is out of range"},
      {"send 123456789 0", "is not 1 to 8 hex digits"},
      {"send 12G 0", "identifier '12G' is not hex"},
      {"send 123 9 1 2 3 4 5 6 7 8 9", "is above 8"},
      {"send 123 2 11", "with length 2 has 1 byte"},
      {"send 123 1 11 22", "with length 1 has 2 bytes"},
      {"send 123 1 123", "byte '123' is not 1 to 2 hex digits"},
      {"send 123 1 -1", "is not hex"},
      {"sendrtr 123 1 00", "sendrtr with length 1 has 1 byte"},
      {"statistics fast", "is not milliseconds"},
      {"statistics 99999999999", "is not milliseconds"},
  };
  for (const Case& c : cases) {
    try {
      parseRequest(c.message);
      ADD_FAILURE() << "taken: " << c.message;
    } catch (const ProtocolError& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos)
          << c.message << ": " << error.what();
    }
  }
}

TEST(SocketcandRequest, ReadsTheOtherCommands) {
  EXPECT_EQ(parseRequest("open virt1_ch1_27").bus, "virt1_ch1_27");
  EXPECT_EQ(parseRequest(" rawmode ").kind, Request::Kind::RawMode);
  EXPECT_EQ(parseRequest("controlmode").kind, Request::Kind::ControlMode);
  EXPECT_EQ(parseRequest("bcmmode").kind, Request::Kind::BcmMode);
  EXPECT_EQ(parseRequest("echo").kind, Request::Kind::Echo);
  const Request statistics = parseRequest("statistics 250");
  EXPECT_EQ(statistics.kind, Request::Kind::Statistics);
  EXPECT_EQ(statistics.intervalMs, 250u);
}

TEST(SocketcandFrame, FormatsAsTheDaemonWritesAndReadsBack) {
  struct Case {
    Frame frame;
    uint64_t micros;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{0x123, false, false, 4, {0xDE, 0xAD, 0xBE, 0xEF}},
       1734876000123456,
       "< frame 123 1734876000.123456 DEADBEEF >"},
      {{0x1ABCDEF0, true, false, 1, {0x01}}, 5, "< frame 1ABCDEF0 0.000005 01 >"},
      // No data: the empty field stays between two spaces, where python-can looks for it.
      {{0x00A, false, false, 0, {}}, 1000000, "< frame 00A 1.000000  >"},
      {{0x7FF, false, true, 2, {}}, 1000000, "< rtr 7FF 1.000000 2 >"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatFrame(c.frame, c.micros), c.message);
    const Reply reply = parseReply(c.message.substr(1, c.message.size() - 2));
    EXPECT_EQ(reply.kind, Reply::Kind::Frame);
    EXPECT_EQ(reply.frame, c.frame) << c.message;
    EXPECT_EQ(reply.wallMicros, c.micros) << c.message;
  }
  // The protocol document's form, bytes apart, reads the same.
  EXPECT_EQ(parseReply("frame 123 1.000000 DE AD").frame,
            (Frame{0x123, false, false, 2, {0xDE, 0xAD}}));
}

TEST(SocketcandReply, TellsServerMessagesApartAndRefusesBrokenFrames) {
  EXPECT_EQ(parseReply("hi").kind, Reply::Kind::Hi);
  EXPECT_EQ(parseReply("ok").kind, Reply::Kind::Ok);
  EXPECT_EQ(parseReply("echo").kind, Reply::Kind::Echo);
  const Reply error = parseReply("error no such bus");
  EXPECT_EQ(error.kind, Reply::Kind::Error);
  EXPECT_EQ(error.text, "no such bus");
  EXPECT_EQ(parseReply("stat 1 2 3 4").kind, Reply::Kind::Statistics);
  EXPECT_EQ(parseReply("hi there").kind, Reply::Kind::Other);
  for (const char* broken :
       {"frame 123", "frame 123 1.5 00", "frame 123 x.000000 00", "frame 123 1.000000 ABC",
        "frame 123 1.000000 001122334455667788", "rtr 123 1.000000", "frame 900 1.000000 00"}) {
    EXPECT_THROW(parseReply(broken), ProtocolError) << broken;
  }
}

TEST(SocketcandFormat, StatisticsErrorsAndBeacon) {
  EXPECT_EQ(formatStatistics(10, 2, 30, 4), "< stat 10 2 30 4 >");
  EXPECT_EQ(formatError("no bus"), "< error no bus >");
  const std::vector<std::string> buses = {"virt1_ch1_27", "virt2_ch1_30"};
  EXPECT_EQ(formatBeacon("rig\"1", "127.0.0.1", 29536, buses),
            "<CANBeacon name=\"rig&quot;1\" type=\"SocketCAN\" description=\"velcan serve\">"
            "<URL>can://127.0.0.1:29536</URL><Bus name=\"virt1_ch1_27\"/>"
            "<Bus name=\"virt2_ch1_30\"/></CANBeacon>");
}

TEST(SocketcandOutboundQueue, LosesWhatDoesNotFitAndTellsTheCountWithTheNextFrame) {
  OutboundQueue queue(30);
  bool wasEmpty = false;
  EXPECT_TRUE(queue.push("0123456789", wasEmpty));
  EXPECT_TRUE(wasEmpty);
  EXPECT_TRUE(queue.push("0123456789", wasEmpty));
  EXPECT_FALSE(wasEmpty);
  EXPECT_FALSE(queue.push("0123456789+", wasEmpty));
  queue.noteLost(2);
  EXPECT_EQ(queue.lost(), 3u);
  EXPECT_EQ(queue.take(), "01234567890123456789");
  EXPECT_TRUE(queue.push("next", wasEmpty));
  EXPECT_EQ(queue.take(), "< error 3 frames lost >next");
  EXPECT_TRUE(queue.push("again", wasEmpty));
  EXPECT_EQ(queue.take(), "again");  // told once
}

TEST(SocketcandOutboundQueue, NeverTellsAServer) {
  OutboundQueue queue(4, false);
  bool wasEmpty = false;
  EXPECT_FALSE(queue.push("12345", wasEmpty));
  EXPECT_TRUE(queue.push("1234", wasEmpty));
  EXPECT_EQ(queue.take(), "1234");
  EXPECT_EQ(queue.lost(), 1u);
}

TEST(SocketcandEndpoint, ReadsAddressesAndBuses) {
  const Endpoint v4 = parseEndpoint("127.0.0.1:0");
  EXPECT_EQ(v4.host, "127.0.0.1");
  EXPECT_EQ(v4.port, 0);
  const Endpoint v6 = parseEndpoint("[::1]:29536");
  EXPECT_EQ(v6.host, "::1");
  EXPECT_EQ(formatEndpoint(v6), "[::1]:29536");
  const BusAddress bus = parseBusAddress("socketcand://rig.local/can0");
  EXPECT_EQ(bus.server.host, "rig.local");
  EXPECT_EQ(bus.server.port, kDefaultPort);
  EXPECT_EQ(bus.bus, "can0");
  EXPECT_EQ(parseBusAddress("socketcand://[::1]:7/virt1_ch1_27").server.port, 7);
  for (const char* bad : {"127.0.0.1", ":80", "host:65536", "host:8x", "[::1:80"}) {
    EXPECT_THROW(parseEndpoint(bad), ArgumentError) << bad;
  }
  for (const char* bad : {"tcp://h:1/can0", "socketcand://h:1", "socketcand://h:1/",
                          "socketcand://h:1/a b", "socketcand://h:1/a>b"}) {
    EXPECT_THROW(parseBusAddress(bad), ArgumentError) << bad;
  }
}

TEST(DeliveryCount, CountsAFrameOnceItsLastByteHasGoneOut) {
  const std::string stream =
      "< ok >< frame 123 1.000000 11 >< rtr 7FF 1.000000 2 >< error 2 frames lost >"
      "< frame 124 1.000000 22 >";
  // Sent in pieces that cut messages anywhere, as a socket takes them.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{16}, stream.size()}) {
    DeliveryCount count;
    std::string pending = stream;
    std::vector<uint64_t> framesAfter;
    while (!pending.empty()) {
      const std::size_t sent = std::min(piece, pending.size());
      count.sent(pending, sent);
      pending.erase(0, sent);
      framesAfter.push_back(count.frames());
    }
    EXPECT_EQ(count.frames(), 3U) << piece;
    EXPECT_EQ(count.remoteFrames(), 1U) << piece;
    if (piece == 1) {
      // Byte by byte: the first frame counts with its closing byte, not one byte before.
      const std::size_t firstEnd = stream.find('>', stream.find("< frame"));
      EXPECT_EQ(framesAfter[firstEnd - 1], 0U);
      EXPECT_EQ(framesAfter[firstEnd], 1U);
    }
  }
  DeliveryCount cut;
  const std::string halfway = "< frame 123 1.000000 11 >< frame 124 1.";
  cut.sent(halfway + "000000 22 >", halfway.size());
  EXPECT_EQ(cut.frames(), 1U) << "a frame cut off with its client was not given";
}

}  // namespace
}  // namespace velcan::socketcand
