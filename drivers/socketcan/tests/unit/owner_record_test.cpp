// The record of who owns an interface, between this process and a forked child: the record
// holds one owner, a living owner keeps it, and a dead one holds nothing.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "nets/owner_record.h"

namespace Vel::SocketCan {
namespace {

class OwnerRecordTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_);
    setenv("VEL_SOCKETCAN_RUN_DIR", folder_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VEL_SOCKETCAN_RUN_DIR");
    std::filesystem::remove_all(folder_);
  }

  // Runs `child` in a forked child that tells its verdict by its exit code; its pipe's byte
  // says when it is done with its part, and it ends when this process writes one back.
  struct Child {
    pid_t pid;
    int toChild;
    int fromChild;
  };
  template <typename Part>
  static Child fork(Part part) {
    int down[2];
    int up[2];
    EXPECT_EQ(pipe(down), 0);
    EXPECT_EQ(pipe(up), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int verdict = part() ? 0 : 1;
      char byte = 'x';
      static_cast<void>(write(up[1], &byte, 1));
      static_cast<void>(read(down[0], &byte, 1));
      _exit(verdict);
    }
    close(down[0]);
    close(up[1]);
    char byte = 0;
    EXPECT_EQ(read(up[0], &byte, 1), 1) << "the child's part";
    return {pid, down[1], up[0]};
  }
  static int end(const Child& child) {
    char byte = 'x';
    static_cast<void>(write(child.toChild, &byte, 1));
    int status = 0;
    EXPECT_EQ(waitpid(child.pid, &status, 0), child.pid);
    close(child.toChild);
    close(child.fromChild);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string folder_ = testing::TempDir() + "owner-record-" + std::to_string(getpid());
};

TEST_F(OwnerRecordTest, ALivingOwnerKeepsTheInterfaceAndADeadOneHoldsNothing) {
  EXPECT_TRUE(OwnerRecord::holdOrTake("vcan9")) << "nobody held it";
  EXPECT_TRUE(OwnerRecord::holdOrTake("vcan9"));

  // A child of the owner is another program: it has its own mark.
  const Child refused = fork([] { return !OwnerRecord::holdOrTake("vcan9"); });
  EXPECT_EQ(end(refused), 0) << "the child took what a living process owns";

  const Child taker = fork([] {
    OwnerRecord::take("vcan9");
    return OwnerRecord::holdOrTake("vcan9");
  });
  EXPECT_FALSE(OwnerRecord::holdOrTake("vcan9")) << "taken by a living child";
  EXPECT_EQ(end(taker), 0);
  EXPECT_TRUE(OwnerRecord::holdOrTake("vcan9")) << "the child ended and holds nothing";
}

TEST_F(OwnerRecordTest, ReleasingGivesTheInterfaceToTheNextThatAsks) {
  OwnerRecord::take("vcan8");
  const Child before = fork([] { return !OwnerRecord::holdOrTake("vcan8"); });
  EXPECT_EQ(end(before), 0);
  OwnerRecord::release("vcan8");
  const Child after = fork([] { return OwnerRecord::holdOrTake("vcan8"); });
  EXPECT_FALSE(OwnerRecord::holdOrTake("vcan8")) << "the child asked first";
  EXPECT_EQ(end(after), 0);
  EXPECT_TRUE(OwnerRecord::holdOrTake("vcan7")) << "interfaces have records of their own";
}

// A record that cannot be kept leaves ownership to the handles of each process, and says why.
TEST_F(OwnerRecordTest, WithoutAFolderOwnershipHoldsWithinTheProcess) {
  const std::string file = folder_ + "/not-a-folder";
  ASSERT_TRUE(std::ofstream(file).good()) << file;
  setenv("VEL_SOCKETCAN_RUN_DIR", file.c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(OwnerRecord::holdOrTake("vcan6"));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("velcan-socketcan: " + file + ": cannot hold the owners of interfaces"),
            std::string::npos)
      << said;
  const Child child = fork([] { return OwnerRecord::holdOrTake("vcan6"); });
  EXPECT_EQ(end(child), 0) << "the child too";
}

}  // namespace
}  // namespace Vel::SocketCan
