// The bus between processes: frames both ways, a process killed in the middle of sending,
// pacing, and handles that belong to the process that opened them.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "peer_command.h"
#include "sim_session.h"

namespace Vel::SimTest {
namespace {

constexpr eNetNumbers kNet = VIRTUAL_DEVICE_1_CH1;

std::string netArgument() { return std::to_string(static_cast<int>(kNet)); }

TEST(CrossProcess, FramesGoBothWaysInOrder) {
  constexpr int kFrames = 20;
  auto local = openChannel(kNet, {.rxTimeoutMs = 10'000});
  auto listener = openChannel(kNet, {.rxTimeoutMs = 10'000});
  PeerProcess peer(kPeer, {"echo", netArgument(), std::to_string(kFrames)});
  ASSERT_EQ(peer.readLine(), "ready");

  std::vector<CCMSG> sent;
  for (int i = 0; i < kFrames; ++i) {
    const auto b = static_cast<uint8_t>(i);
    sent.push_back(message(0x100U + 2U * static_cast<uint32_t>(i), {b, 0xA5, b}, i % 2 == 1));
  }
  sendAll(*local, sent);

  std::vector<CCMSG> echoes;
  while (echoes.size() < sent.size()) {
    CCMSG m;
    ASSERT_EQ(local->CanRead(m), CAN_SUCCESS) << "after " << echoes.size() << " echoes";
    echoes.push_back(m);
  }
  for (size_t i = 0; i < sent.size(); ++i) {
    CCMSG expected = sent[i];
    expected.set_Id(sent[i].get_Id() + 1);
    EXPECT_TRUE(sameFrame(expected, echoes[i])) << i;
  }
  EXPECT_EQ(peer.wait(), 0);

  // The listener heard both processes, in bus order.
  std::vector<CCMSG> heard(size_t{2} * kFrames);
  uint32_t count = 0;
  while (count < heard.size()) {
    uint32_t more = static_cast<uint32_t>(heard.size()) - count;
    ASSERT_EQ(listener->CanRead(std::span(heard).subspan(count), more), CAN_SUCCESS);
    count += more;
  }
  for (size_t i = 0; i < sent.size(); ++i) {
    ASSERT_TRUE(sameFrame(sent[i], heard[i])) << i;
    ASSERT_TRUE(sameFrame(echoes[i], heard[kFrames + i])) << i;
  }
}

// SIGKILL can land while the peer holds the bus lock, with a frame half put on the bus; the
// others must carry on, and what the dead process held must pass on.
TEST(CrossProcess, AProcessKilledWhileSendingLeavesTheBusWorking) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    PeerProcess peer(kPeer, {"spam", netArgument()});
    ASSERT_EQ(peer.readLine(), "ready");
    auto a = openChannel(kNet, {.txTimeoutMs = 50, .rxTimeoutMs = 10'000});
    EXPECT_EQ(a->CanIsNetOwner(), CAN_NO_OWNER_RIGHTS) << "the peer opened first";
    CCMSG m;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(a->CanRead(m), CAN_SUCCESS) << "the peer is sending";
    }
    std::this_thread::sleep_for(std::chrono::microseconds(300 * round));
    peer.kill(SIGKILL);
    EXPECT_EQ(peer.wait(), -1);

    EXPECT_EQ(a->CanConfirmedTransmit(message(1)), CAN_TX_TIMEOUT)
        << "a dead process acknowledges nothing";
    CStatusData status;
    ASSERT_EQ(a->CanStatus(status), CAN_SUCCESS);
    EXPECT_EQ(status.get_NetCounter(), 1) << "the dead handle is gone";
    EXPECT_EQ(a->CanIsNetOwner(), CAN_SUCCESS) << "ownership passes on from the dead";

    auto b = openChannel(kNet, {.txTimeoutMs = 5'000, .rxTimeoutMs = 10'000});
    ASSERT_EQ(a->CanClearBuffer(), CAN_SUCCESS);
    ASSERT_EQ(b->CanConfirmedTransmit(message(0x7AB, {1, 2, 3})), CAN_SUCCESS);
    ASSERT_EQ(a->CanRead(m), CAN_SUCCESS);
    EXPECT_TRUE(sameFrame(message(0x7AB, {1, 2, 3}), m));
    EXPECT_EQ(m.get_MsgLost(), 0);
    EXPECT_EQ(a->CanSetBaudrate(KBITS250), CAN_SUCCESS);
  }
}

// With VELSIM_PACING=1 where the bus is made, a frame takes its bit time on the wire, and a
// send returns once its last frame has gone out.
struct PacedCase {
  eBaudrates baud;
  uint32_t frameMicros;  // 53 bits, stuff bits included
};

class Pacing : public testing::TestWithParam<PacedCase> {};

TEST_P(Pacing, ASendLastsTheBitTimeOfItsFrames) {
  constexpr int kFrames = 50;
  const std::string instance = instanceName() + "-paced";
  struct RemoveBus {
    std::string object;
    ~RemoveBus() { unlink(object.c_str()); }
  } removeBus{busObjectPath(instance)};
  PeerProcess peer(kPeer,
                   {"paced", netArgument(), std::to_string(static_cast<int>(GetParam().baud)),
                    std::to_string(kFrames)},
                   {{"VELSIM_INSTANCE", instance}, {"VELSIM_PACING", "1"}});
  ASSERT_EQ(peer.readLine(), "ready");
  const std::string took = peer.readLine();
  ASSERT_FALSE(took.empty());
  // The bus time has whole microseconds, so the first frame may start up to one early.
  EXPECT_GE(std::stoll(took), int64_t{kFrames} * GetParam().frameMicros - 1);
  EXPECT_EQ(peer.readLine(), "received " + std::to_string(kFrames));
  EXPECT_EQ(peer.wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, Pacing,
                         testing::Values(PacedCase{KBITS125, 424}, PacedCase{KBITS500, 106}),
                         [](const testing::TestParamInfo<PacedCase>& param) {
                           return std::to_string(param.param.frameMicros) + "us";
                         });

// The bus of an instance is the file "<instance>" in the user's object directory, made
// owner-only by the first process that opens it; a process opens nothing else in its place,
// and says why on its standard error.
struct InstanceCase {
  const char* name;
  std::string suffix;  // to this process's instance name
  size_t padTo;        // with 'x' to this length, if not 0
  // What is at the object's place before the peer opens: nothing, or an object of this mode,
  // size and owner (0: this user; another needs root).
  mode_t mode;
  off_t size;
  std::string answer;  // the peer's "<status> <handles on the net>"
  std::string says;    // in the peer's standard error; empty: nothing at all
  uid_t owner = 0;
};

class Instances : public testing::TestWithParam<InstanceCase> {};

TEST_P(Instances, DecideWhichBusAProcessJoins) {
  const InstanceCase& c = GetParam();
  if (c.owner != 0 && geteuid() != 0) {
    GTEST_SKIP() << "needs root, to make an object of another user's";
  }
  auto first = openChannel(kNet);
  auto second = openChannel(kNet);
  std::string instance = instanceName() + c.suffix;
  instance.resize(std::max(instance.size(), c.padTo), 'x');
  const bool ownObject = instance != instanceName() && c.suffix.find('/') == std::string::npos;
  struct RemoveBus {
    std::string object;
    ~RemoveBus() {
      if (!object.empty()) {
        unlink(object.c_str());
      }
    }
  } removeBus{ownObject ? busObjectPath(instance) : std::string()};
  if (c.mode != 0) {
    const int fd = open(busObjectPath(instance).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fchmod(fd, c.mode), 0);
    EXPECT_EQ(ftruncate(fd, c.size), 0);
    if (c.owner != 0) {
      EXPECT_EQ(fchown(fd, c.owner, c.owner), 0);
    }
    close(fd);
  }
  // Its standard error on its output, where the line that says why comes before the answer.
  PeerProcess peer = peerThroughShell("exec \"$0\" \"$@\" 2>&1", {"open", netArgument()},
                                      {{"VELSIM_INSTANCE", instance}});
  std::vector<std::string> lines = linesOf(peer);
  EXPECT_EQ(peer.wait(), 0);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), c.answer);
  lines.pop_back();
  if (c.says.empty()) {
    EXPECT_TRUE(lines.empty()) << lines.front();
  } else {
    ASSERT_EQ(lines.size(), 1U) << "one line that says why";
    EXPECT_TRUE(lines.front().starts_with("velsim: ")) << lines.front();
    EXPECT_NE(lines.front().find(c.says), std::string::npos) << lines.front();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Instances,
    testing::Values(InstanceCase{"Same", "", 0, 0, 0, "0 3", ""},
                    InstanceCase{"Other", "-other", 0, 0, 0, "0 1", ""},
                    InstanceCase{"WithDots", ".x.", 0, 0, 0, "0 1", ""},
                    InstanceCase{"Longest", "-", 64, 0, 0, "0 1", ""},
                    InstanceCase{"TooLong", "-", 65, 0, 0, "-105 -1", "names no bus"},
                    InstanceCase{"WithSlash", "/x", 0, 0, 0, "-105 -1", "names no bus"},
                    InstanceCase{"OpenToOthers", "-shared", 0, 0644, 4096, "-105 -1",
                                 "gives group or others access (mode 0644)"},
                    InstanceCase{"OfAnotherLayout", "-small", 0, 0600, 4096, "-105 -1",
                                 "is 4096 bytes, not a bus of this simulator"},
                    InstanceCase{"OfAnotherUser", "-theirs", 0, 0600, 4096, "-105 -1",
                                 "belongs to uid 4242", 4242}),
    [](const testing::TestParamInfo<InstanceCase>& param) {
      return std::string(param.param.name);
    });

TEST(BusObject, IsOwnerOnlyWhateverTheUmask) {
  const mode_t previous = umask(0);
  auto channel = openChannel(kNet);
  umask(previous);
  struct stat info {};
  ASSERT_EQ(stat(busObjectPath(instanceName()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);
  EXPECT_EQ(info.st_uid, geteuid());
  ASSERT_EQ(stat(objectDirectory().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700U);
  EXPECT_EQ(info.st_uid, geteuid());
}

// A forked child inherits the channel objects, but the handles in them are its parent's.
TEST(CrossProcess, AHandleBelongsToTheProcessThatOpenedIt) {
  auto parents = openChannel(kNet, {.rxTimeoutMs = 10'000});
  const pid_t child = fork();
  if (child == 0) {
    int failures = 0;
    failures += parents->CanSend(message(0x111)) == CAN_INVALID_HANDLE ? 0 : 1;
    failures += parents->CanSetBaudrateForce(KBITS125) == CAN_INVALID_HANDLE ? 0 : 1;
    failures += parents->CanClose() == CAN_INVALID_HANDLE ? 0 : 1;
    CCanChannel own;
    failures += own.CanOpen(kNet, KBITS500, ECHO_OFF, 1000, 1000, "child") == CAN_SUCCESS ? 0 : 1;
    failures += own.CanSend(message(0x222)) == CAN_SUCCESS ? 0 : 1;
    failures += own.CanClose() == CAN_SUCCESS ? 0 : 1;
    _exit(failures);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "checks that failed in the child";
  CCMSG m;
  ASSERT_EQ(parents->CanRead(m), CAN_SUCCESS);
  EXPECT_EQ(m.get_Id(), 0x222U) << "only the child's own channel sent";
  CStatusData s;
  ASSERT_EQ(parents->CanStatus(s), CAN_SUCCESS);
  EXPECT_EQ(s.get_Baud(), KBITS500);
  EXPECT_EQ(s.get_NetCounter(), 1);
}

}  // namespace
}  // namespace Vel::SimTest
