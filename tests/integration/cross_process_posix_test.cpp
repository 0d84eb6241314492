// The bus between processes where it is a file and processes fork: which bus an instance's
// name and the object's file decide on, the file's mode, and handles a forked child inherits.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "peer_command.h"
#include "sim_session.h"

namespace Vel::SimTest {
namespace {

constexpr eNetNumbers kNet = VIRTUAL_DEVICE_1_CH1;

std::string netArgument() { return std::to_string(static_cast<int>(kNet)); }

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
