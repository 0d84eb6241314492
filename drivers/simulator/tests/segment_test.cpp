#include "segment/segment.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kit/status.h"

namespace Vel::Sim {
namespace {

std::string uniqueName(const char* what) {
  return *busNameFor(std::string("unit-") + what + "-" + std::to_string(getpid()));
}

TEST(BusName, IsPerUserAndRefusesBadInstances) {
  EXPECT_EQ(busNameFor("default"), "/velsim-" + std::to_string(geteuid()) + "-default");
  EXPECT_FALSE(busNameFor(""));
  EXPECT_FALSE(busNameFor("a/b"));
  EXPECT_FALSE(busNameFor(std::string(kMaxInstanceLength + 1, 'x')));
  EXPECT_TRUE(busNameFor(std::string(kMaxInstanceLength, 'x')));
}

TEST(AttachBus, CreatesOwnerOnlyThenOpensTheSameBus) {
  const std::string name = uniqueName("attach");
  Attachment first;
  ASSERT_EQ(attachBus(name, false, first), CAN_SUCCESS);
  EXPECT_TRUE(first.created);
  const int fd = shm_open(name.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  struct stat info {};
  ASSERT_EQ(fstat(fd, &info), 0);
  close(fd);
  EXPECT_EQ(info.st_mode & 0777, 0600U);
  EXPECT_EQ(static_cast<size_t>(info.st_size), sizeof(BusMemory));

  Attachment second;
  ASSERT_EQ(attachBus(name, true, second), CAN_SUCCESS);
  EXPECT_FALSE(second.created);
  EXPECT_EQ(second.bus->header.epochUs, first.bus->header.epochUs);
  EXPECT_EQ(second.bus->header.pacing, 0U) << "pacing is the creator's choice";
  first.bus->header.openOrderCounter = 4242;
  EXPECT_EQ(second.bus->header.openOrderCounter, 4242U) << "one memory, two mappings";
  munmap(first.bus, sizeof(BusMemory));
  munmap(second.bus, sizeof(BusMemory));
  shm_unlink(name.c_str());
}

TEST(AttachBus, RefusesObjectsItCannotTrust) {
  struct Case {
    const char* what;
    mode_t mode;
    off_t size;
  };
  for (const Case& c : {Case{"foreignlayout", 0600, 4096}, Case{"opentoothers", 0644, 0}}) {
    const std::string name = uniqueName(c.what);
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, c.mode);
    ASSERT_GE(fd, 0);
    fchmod(fd, c.mode);
    ASSERT_EQ(ftruncate(fd, c.size), 0);
    close(fd);
    Attachment attachment;
    EXPECT_EQ(attachBus(name, false, attachment), CAN_NO_SHARED_MEMORY) << c.what;
    shm_unlink(name.c_str());
  }
}

}  // namespace
}  // namespace Vel::Sim
