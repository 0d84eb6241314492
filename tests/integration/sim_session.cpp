#include "sim_session.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace Vel::SimTest {

namespace {

// Gives the process its own bus and removes it when the tests are done. With one process per
// test (ctest), tests run in parallel without meeting on a bus.
class OwnBus : public testing::Environment {
 public:
  void SetUp() override {
    // A process that had this pid before may have left its bus behind; start afresh.
    std::remove(busObjectPath(instanceName()).c_str());
#ifdef _WIN32
    _putenv_s("VELSIM_INSTANCE", instanceName().c_str());
    _putenv_s("VELSIM_DIR", "");
#else
    setenv("VELSIM_INSTANCE", instanceName().c_str(), 1);
    unsetenv("VELSIM_DIR");
#endif
  }
  // Windows refuses while this process still maps the bus; the next process of this pid
  // removes it then.
  void TearDown() override { std::remove(busObjectPath(instanceName()).c_str()); }
};

const testing::Environment* const ownBus = testing::AddGlobalTestEnvironment(new OwnBus);

}  // namespace

#ifdef _WIN32
std::string instanceName() { return "it-" + std::to_string(GetCurrentProcessId()); }

std::string objectDirectory() {
  const char* local = std::getenv("LOCALAPPDATA");
  return std::string(local == nullptr ? "" : local) + "\\velsim";
}

namespace {
constexpr char kSeparator = '\\';
}
#else
std::string instanceName() { return "it-" + std::to_string(getpid()); }

std::string objectDirectory() { return "/dev/shm/velsim-" + std::to_string(geteuid()); }

namespace {
constexpr char kSeparator = '/';
}
#endif

std::string busObjectPath(const std::string& instance) {
  std::string path = objectDirectory() + kSeparator;
  for (const char c : instance) {
    path += c == '%' ? "%%" : c == '.' ? "%d" : std::string(1, c);
  }
  return path;
}

std::unique_ptr<CCanChannel> openChannel(eNetNumbers net, ChannelOptions options) {
  auto channel = std::make_unique<CCanChannel>();
  EXPECT_EQ(channel->CanOpen(net, options.baud, options.echo, options.txTimeoutMs,
                             options.rxTimeoutMs, "integration"),
            CAN_SUCCESS);
  return channel;
}

CCMSG message(uint32_t id, std::vector<uint8_t> data, bool extended, bool remote) {
  CCMSG m;
  m.set_Id(id);
  m.set_Len(static_cast<uint8_t>(data.size()));
  m.set_Extended(extended ? 1 : 0);
  m.set_Remote(remote ? 1 : 0);
  for (size_t i = 0; i < data.size() && i < 8; ++i) {
    m.set_Data(static_cast<uint16_t>(i), data[i]);
  }
  return m;
}

std::vector<CCMSG> drain(CCanChannel& channel) {
  std::vector<CCMSG> all;
  std::vector<CCMSG> batch(64);
  for (;;) {
    uint32_t count = static_cast<uint32_t>(batch.size());
    if (channel.CanReadNoWait(batch, &count) != CAN_SUCCESS || count == 0) {
      return all;
    }
    all.insert(all.end(), batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(count));
  }
}

std::vector<uint32_t> idsOf(const std::vector<CCMSG>& messages) {
  std::vector<uint32_t> ids;
  ids.reserve(messages.size());
  for (const CCMSG& m : messages) {
    ids.push_back(m.get_Id());
  }
  return ids;
}

CStatusData statusOf(CCanChannel& channel) {
  CStatusData status;
  EXPECT_EQ(channel.CanStatus(status), CAN_SUCCESS);
  return status;
}

void sendAll(CCanChannel& channel, const std::vector<CCMSG>& messages) {
  uint32_t count = static_cast<uint32_t>(messages.size());
  ASSERT_EQ(channel.CanSend(messages, count), CAN_SUCCESS);
  ASSERT_EQ(count, messages.size());
}

testing::AssertionResult sameFrame(const CCMSG& expected, const CCMSG& actual) {
  if (expected.get_Id() != actual.get_Id() || expected.get_Len() != actual.get_Len() ||
      expected.get_Extended() != actual.get_Extended() ||
      expected.get_Remote() != actual.get_Remote()) {
    return testing::AssertionFailure()
           << "id/len/ext/rtr " << actual.get_Id() << "/" << int{actual.get_Len()} << "/"
           << int{actual.get_Extended()} << "/" << int{actual.get_Remote()} << ", expected "
           << expected.get_Id() << "/" << int{expected.get_Len()} << "/"
           << int{expected.get_Extended()} << "/" << int{expected.get_Remote()};
  }
  for (uint16_t i = 0; i < 8; ++i) {
    if (expected.get_Data(i) != actual.get_Data(i)) {
      return testing::AssertionFailure() << "data byte " << i << " differs";
    }
  }
  return testing::AssertionSuccess();
}

}  // namespace Vel::SimTest
