#pragma once

#include <gtest/gtest.h>
#include <vel/VelAPI_Interface.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What the integration tests share: a bus of their own per test process, and short ways to
// open channels and make and read messages, all through the library's public interface.
namespace Vel::SimTest {

using Vel::VelAPI_Interface::CCanChannel;
using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

// The instance of this test process ("it-<pid>"); set before anything opens the bus.
std::string instanceName();
// The simulator's folder of this user's objects when VELSIM_DIR does not name another.
std::string objectDirectory();
// The file of an instance's bus there: the instance's name, with '%' written "%%" and '.'
// written "%d".
std::string busObjectPath(const std::string& instance);

struct ChannelOptions {
  eBaudrates baud = KBITS500;
  eEcho echo = ECHO_OFF;
  uint32_t txTimeoutMs = 200;
  uint32_t rxTimeoutMs = 200;
};

// A channel opened with a baud rate (so filtering is off); fails the test if it cannot open.
std::unique_ptr<CCanChannel> openChannel(eNetNumbers net, ChannelOptions options = {});

CCMSG message(uint32_t id, std::vector<uint8_t> data = {}, bool extended = false,
              bool remote = false);

// Everything that can be read without waiting.
std::vector<CCMSG> drain(CCanChannel& channel);
std::vector<uint32_t> idsOf(const std::vector<CCMSG>& messages);

// The channel's status; fails the test if it cannot be read.
CStatusData statusOf(CCanChannel& channel);

// Sends every message in one array call and expects all of them to go out.
void sendAll(CCanChannel& channel, const std::vector<CCMSG>& messages);

testing::AssertionResult sameFrame(const CCMSG& expected, const CCMSG& actual);

}  // namespace Vel::SimTest
