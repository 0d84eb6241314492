// What the bus's objects are made of: names that never meet, and memory that is there before
// anyone touches it.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "peer_command.h"
#include "sim_session.h"

namespace Vel::SimTest {
namespace {

constexpr eNetNumbers kNet = VIRTUAL_DEVICE_1_CH1;

std::string netArgument() { return std::to_string(static_cast<int>(kNet)); }

off_t sizeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

struct RemoveFiles {
  std::vector<std::string> paths;
  ~RemoveFiles() {
    for (const std::string& path : paths) {
      unlink(path.c_str());
    }
  }
};

// Custom memory "x" of an instance and the bus of the instance named "<that instance>.x" are
// two objects.
TEST(BusObjects, CustomMemoryNeverNamesTheBusOfAnotherInstance) {
  const std::string dotted = instanceName() + ".x";
  const RemoveFiles made{{busObjectPath(dotted), busObjectPath(instanceName()) + ".x"}};
  PeerProcess before(kPeer, {"open", netArgument()}, {{"VELSIM_INSTANCE", dotted}});
  ASSERT_EQ(before.readLine(), "0 1");
  ASSERT_EQ(before.wait(), 0);
  const off_t busSize = sizeOf(busObjectPath(dotted));
  ASSERT_GT(busSize, 0);

  EXPECT_EQ(CCanChannel().CreateCustomSharedMemory("x", 0, 16U << 20, 0), CAN_SUCCESS);
  EXPECT_EQ(sizeOf(busObjectPath(instanceName()) + ".x"), off_t{16} << 20);

  PeerProcess after(kPeer, {"open", netArgument()}, {{"VELSIM_INSTANCE", dotted}});
  EXPECT_EQ(after.readLine(), "0 1") << "the bus of " << dotted << " is still whole";
  EXPECT_EQ(after.wait(), 0);
  EXPECT_EQ(sizeOf(busObjectPath(dotted)), busSize);
}

// A full /dev/shm, made small: a tmpfs of 2 MiB in a mount namespace of the peer's own, named
// by VELSIM_DIR. A bus that does not fit is refused when it is made, rather than killing with
// SIGBUS whoever touches the memory that is not there.
TEST(BusObjects, AFullFileSystemRefusesTheBusInsteadOfKillingItsUsers) {
  if (std::system("unshare --mount true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs unshare --mount (root)";
  }
  std::string mountPoint = testing::TempDir() + "velsim-full-XXXXXX";
  ASSERT_NE(mkdtemp(mountPoint.data()), nullptr);
  PeerProcess peer = peerThroughShell(
      "exec unshare --mount -- /bin/sh -c 'mount -t tmpfs -o size=2m,mode=0700 velsim-full "
      "\"$VELSIM_DIR\" && exec \"$0\" \"$@\" 2>&1' \"$0\" \"$@\"",
      {"open", netArgument()}, {{"VELSIM_DIR", mountPoint}});
  const std::vector<std::string> lines = linesOf(peer);
  EXPECT_EQ(peer.wait(), 0) << "the peer did not end by itself";
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_TRUE(lines[0].starts_with("velsim: no room for ")) << lines[0];
  EXPECT_EQ(lines[1], "-105 -1");
  rmdir(mountPoint.c_str());
}

}  // namespace
}  // namespace Vel::SimTest
