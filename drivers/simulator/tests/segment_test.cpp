#include "segment/segment.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "kit/status.h"
#include "segment/custom_memory.h"
#include "shared_test_bus.h"

namespace Vel::Sim {
namespace {

TEST(BusName, RefusesNamesThatNameNoObject) {
  EXPECT_EQ(busNameFor("default"), "default");
  EXPECT_FALSE(busNameFor(""));
  EXPECT_FALSE(busNameFor("a/b"));
  EXPECT_FALSE(busNameFor(std::string(kMaxInstanceLength + 1, 'x')));
  EXPECT_TRUE(busNameFor(std::string(kMaxInstanceLength, 'x')));
}

// Custom memory is "<bus object>.<name>": no bus object, nor another instance's memory, may
// have that name, whatever the instance names hold.
TEST(BusName, BusesAndCustomMemoryNeverShareAName) {
  // Were dots kept, instance "a.x" would have the bus "a.x", the very name of memory "x" on bus
  // "a". `seen` holds buses and memories together, so such a clash fails an insert.
  const std::string instances[] = {"a", "a.x", "a.x.y", "a%", "a%d", "a.", "a%%", ".", ".."};
  const std::string customNames[] = {"x", "x.y", "d", "%d", "."};
  std::set<std::string> seen;
  for (const std::string& instance : instances) {
    const std::optional<std::string> bus = busNameFor(instance);
    ASSERT_TRUE(bus) << instance;
    EXPECT_EQ(bus->find('.'), std::string::npos) << instance;
    EXPECT_TRUE(seen.insert(*bus).second) << "bus of " << instance;
    for (const std::string& name : customNames) {
      EXPECT_TRUE(seen.insert(*bus + "." + name).second) << instance << " memory " << name;
    }
  }
  // The longest names still fit in one file name.
  const std::string longest = *busNameFor(std::string(kMaxInstanceLength, '.')) + "." +
                              std::string(kMaxCustomNameLength, 'x');
  EXPECT_LE(longest.size(), 255U);
}

TEST(AttachBus, CreatesOwnerOnlyThenOpensTheSameBus) {
  const TestObjectDirectory directory;
  const mode_t previous = umask(0077);
  Attachment first;
  ASSERT_EQ(attachBus(*directory, "attach", false, first), CAN_SUCCESS);
  umask(previous);
  EXPECT_TRUE(first.created);
  struct stat info {};
  ASSERT_EQ(stat((directory.path() + "/attach").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);
  EXPECT_EQ(static_cast<size_t>(info.st_size), sizeof(BusMemory));
  // st_blocks counts units of 512 bytes; a sparse file would show the full st_size with fewer
  // blocks.
  EXPECT_GE(static_cast<uint64_t>(info.st_blocks) * 512, sizeof(BusMemory))
      << "every page reserved";

  Attachment second;
  ASSERT_EQ(attachBus(*directory, "attach", true, second), CAN_SUCCESS);
  EXPECT_FALSE(second.created);
  EXPECT_EQ(second.bus->header.epochUs, first.bus->header.epochUs);
  EXPECT_EQ(second.bus->header.pacing, 0U) << "pacing is the creator's choice";
  first.bus->header.openOrderCounter = 4242;
  EXPECT_EQ(second.bus->header.openOrderCounter, 4242U) << "one memory, two mappings";
  EXPECT_NE(holdOf(*first.bus), nullptr);
  detachBus(first.bus);
  detachBus(second.bus);
  EXPECT_EQ(holdOf(*first.bus), nullptr);
}

TEST(AttachBus, RefusesObjectsItCannotTrust) {
  struct Case {
    const char* what;
    mode_t mode;
    off_t size;
    uid_t owner;  // 0: this user
  };
  const TestObjectDirectory directory;
  const bool root = geteuid() == 0;
  // The first case has the owner-only mode but 4096 bytes instead of sizeof(BusMemory); the last
  // has the right mode and size, so only its owner can get it refused.
  for (const Case& c : {Case{"foreignlayout", 0600, 4096, 0}, Case{"opentoothers", 0644, 0, 0},
                        Case{"anotherusers", 0600, sizeof(BusMemory), root ? 4242U : 0U}}) {
    if (c.what == std::string("anotherusers") && !root) {
      continue;  // only root can give a file away
    }
    const std::string path = directory.path() + "/" + c.what;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, c.mode);
    ASSERT_GE(fd, 0);
    // open cuts its mode by the umask: under 0077, 0644 would become 0600 and the file would not
    // be open to others. fchmod sets the mode exactly.
    fchmod(fd, c.mode);
    ASSERT_EQ(ftruncate(fd, c.size), 0);
    if (c.owner != 0) {
      ASSERT_EQ(fchown(fd, c.owner, c.owner), 0);
    }
    close(fd);
    Attachment attachment;
    EXPECT_EQ(attachBus(*directory, c.what, false, attachment), CAN_NO_SHARED_MEMORY) << c.what;
  }
}

// A creator that died between making the bus's file and marking the bus ready left it without
// its size, or full size and never ready: the next process makes the bus afresh, with a word,
// rather than refusing it for ever.
TEST(AttachBus, MakesABusLeftHalfMadeAfresh) {
  struct Case {
    const char* what;
    off_t size;
  };
  const TestObjectDirectory directory;
  for (const Case c : {Case{"nosize", 0}, Case{"neverready", sizeof(BusMemory)}}) {
    SCOPED_TRACE(c.what);
    const std::string path = directory.path() + "/" + c.what;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, c.size), 0);
    close(fd);
    Attachment attachment;
    ASSERT_EQ(attachBus(*directory, c.what, false, attachment), CAN_SUCCESS);
    EXPECT_TRUE(attachment.created);
    EXPECT_EQ(attachment.bus->header.ready.load(), 1U);
    Attachment again;
    ASSERT_EQ(attachBus(*directory, c.what, false, again), CAN_SUCCESS);
    EXPECT_FALSE(again.created);
    attachment.bus->header.openOrderCounter = 77;
    EXPECT_EQ(again.bus->header.openOrderCounter, 77U) << "the same bus, the one in place";
    detachBus(again.bus);
    detachBus(attachment.bus);
  }
}

// A bus that a process holds is never made afresh, whatever a stray write made of its marks:
// its users would go on without the processes that come after.
TEST(AttachBus, NeverReplacesABusThatAProcessHolds) {
  SharedTestBus shared;
  BusMemory& bus = shared.bus();
  bus.header.ready.store(0);
  bus.header.openOrderCounter = 99;
  const int attached = runInChild([&] {
    BusMemory& again = shared.attachAgain();
    return again.header.openOrderCounter == 99 ? 0 : 1;
  });
  EXPECT_NE(attached, 0) << "the half-made bus is refused, not replaced nor opened";
  EXPECT_EQ(bus.header.openOrderCounter, 99U);
  bus.header.ready.store(1);
  EXPECT_EQ(runInChild([&] { return shared.attachAgain().header.openOrderCounter == 99 ? 0 : 1; }),
            0)
      << "and is still the bus in place";
}

}  // namespace
}  // namespace Vel::Sim
