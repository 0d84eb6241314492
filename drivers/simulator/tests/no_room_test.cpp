// A full /dev/shm, made small: a tmpfs of 2 MiB, mounted in a mount namespace that only a
// forked child sees. Needs root (or the right to make mount namespaces).
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kit/status.h"
#include "segment/custom_memory.h"
#include "segment/segment.h"
#include "shared_test_bus.h"

namespace Vel::Sim {
namespace {

constexpr int kNoMountNamespace = 77;
constexpr uint32_t kMiB = 1U << 20;

off_t sizeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// The checks run in the child, which reports the first that failed by its number.
struct Check {
  const char* what;
  bool (*holds)(const Platform::ObjectDirectory& small);
};

const Check kChecks[] = {
    {"a bus that does not fit is refused, and nothing of it stays",
     [](const Platform::ObjectDirectory& small) {
       Attachment attachment;
       return attachBus(small, "bus", false, attachment) == CAN_NO_SHARED_MEMORY &&
              sizeOf(small.path() + "/bus") < 0;
     }},
    {"custom memory that fits is made",
     [](const Platform::ObjectDirectory& small) {
       return createCustomMemory(small, "bus", "fits", 0, kMiB, 0) == CAN_SUCCESS &&
              sizeOf(small.path() + "/bus.fits") == kMiB;
     }},
    {"custom memory that does not fit is refused, and nothing of it stays",
     [](const Platform::ObjectDirectory& small) {
       return createCustomMemory(small, "bus", "big", 0, 4 * kMiB, 0) ==
                  CAN_NOTABLE_TOCREATE_SHAREDMEMORY &&
              sizeOf(small.path() + "/bus.big") < 0;
     }},
    {"growing custom memory beyond the room is refused, and it keeps its size",
     [](const Platform::ObjectDirectory& small) {
       return createCustomMemory(small, "bus", "fits", 0, 3 * kMiB, 0) ==
                  CAN_NOTABLE_TOCREATE_SHAREDMEMORY &&
              sizeOf(small.path() + "/bus.fits") == kMiB;
     }},
};

TEST(NoRoom, ObjectsThatDoNotFitAreRefusedInsteadOfFailingLater) {
  const TestObjectDirectory mountPoint;
  const int result = runInChild([&] {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("velsim-small", mountPoint.path().c_str(), "tmpfs", 0, "size=2m,mode=0700") != 0) {
      return kNoMountNamespace;
    }
    const std::optional<Platform::ObjectDirectory> small =
        Platform::ObjectDirectory::at(mountPoint.path());
    if (!small) {
      return 100;
    }
    for (int i = 0; i < static_cast<int>(std::size(kChecks)); ++i) {
      if (!kChecks[i].holds(*small)) {
        return i + 1;
      }
    }
    return 0;
  });
  if (result == kNoMountNamespace) {
    GTEST_SKIP() << "needs a mount namespace of its own (root)";
  }
  ASSERT_NE(result, -1) << "the child was killed (SIGBUS?)";
  ASSERT_NE(result, 100) << "the small file system is no object directory";
  EXPECT_EQ(result, 0) << (result > 0 && result <= static_cast<int>(std::size(kChecks))
                               ? kChecks[result - 1].what
                               : "");
}

}  // namespace
}  // namespace Vel::Sim
