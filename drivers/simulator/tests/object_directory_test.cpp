#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kit/status.h"
#include "platform/platform.h"
#include "segment/segment.h"
#include "shared_test_bus.h"

namespace Vel::Sim::Platform {
namespace {

constexpr uid_t kOtherUser = 4242;

struct FileInfo {
  mode_t mode;
  uid_t owner;
};

FileInfo infoOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return {info.st_mode & 07777, info.st_uid};
}

// A folder for shared objects that every user may write, as /dev/shm is, and a home.
class UserDirectory : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(base_.c_str(), 0700), 0);
    ASSERT_EQ(chmod(base_.c_str(), 01777), 0);
    ASSERT_EQ(mkdir(home_.c_str(), 0700), 0);
  }
  // Stands for another user who took `path` first; only root can give things away.
  void takeAsAnotherUser(const std::string& path) {
    ASSERT_EQ(lchown(path.c_str(), kOtherUser, kOtherUser), 0) << path;
  }
  std::optional<ObjectDirectory> resolve() { return ObjectDirectory::ofUser(base_); }

  Sim::TestObjectDirectory root_;
  std::string base_ = root_.path() + "/shm";
  std::string home_ = root_.path() + "/home";
  std::string own_ = base_ + "/velsim-" + std::to_string(geteuid());
};

TEST_F(UserDirectory, IsMadeOwnerOnlyWhateverTheUmask) {
  const mode_t previous = umask(0);
  const std::optional<ObjectDirectory> made = resolve();
  umask(previous);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->path(), own_);
  EXPECT_EQ(infoOf(own_).mode, 0700U);
  EXPECT_EQ(infoOf(own_).owner, geteuid());
  const std::optional<ObjectDirectory> again = resolve();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->path(), own_);
}

TEST_F(UserDirectory, RefusesOneOfTheUsersOwnThatOthersCouldReach) {
  struct Case {
    const char* what;
    void (*make)(const std::string& path, const std::string& elsewhere);
  };
  for (const Case& c : {
           Case{"open to others",
                [](const std::string&path, const std::string&) {
                  mkdir(path.c_str(), 0700);
                  chmod(path.c_str(), 0755);
                }},
           Case{"a symbolic link",
                [](const std::string&path, const std::string&elsewhere) {
                  mkdir(elsewhere.c_str(), 0700);
                  symlink(elsewhere.c_str(), path.c_str());
                }},
           Case{"a file",
                [](const std::string&path, const std::string&) {
                  close(open(path.c_str(), O_CREAT | O_WRONLY, 0600));
                }},
       }) {
    c.make(own_, root_.path() + "/elsewhere-" + c.what);
    EXPECT_FALSE(resolve()) << c.what;
    std::error_code ignored;
    std::filesystem::remove_all(own_, ignored);
  }
}

bool isFallbackOf(const std::string& path, const std::string& own) {
  const std::string prefix = own + "-";
  return path.starts_with(prefix) && path.size() == prefix.size() + 32 &&
         path.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
}

// Any user may create any name in the folder first; the user's objects then go to a name that
// nobody else can know ahead, found again by its owner and mode alone: no token is kept
// anywhere, so a user without a home (a service's account) has a fallback too.
TEST_F(UserDirectory, TakenByAnotherUserFallsBackToANameNoOtherUserCanKnow) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to act as another user";
  }
  for (const bool asLink : {false, true}) {
    SCOPED_TRACE(asLink ? "a link of another user's" : "a directory of another user's");
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(base_)) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
    if (asLink) {
      ASSERT_EQ(symlink(home_.c_str(), own_.c_str()), 0);
    } else {
      ASSERT_EQ(mkdir(own_.c_str(), 0777), 0);
    }
    takeAsAnotherUser(own_);

    const std::optional<ObjectDirectory> fallback = resolve();
    ASSERT_TRUE(fallback);
    EXPECT_TRUE(isFallbackOf(fallback->path(), own_)) << fallback->path();
    EXPECT_EQ(infoOf(fallback->path()).mode, 0700U);
    EXPECT_TRUE(std::filesystem::is_empty(home_)) << "nothing kept in the home";
    const std::optional<ObjectDirectory> again = resolve();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->path(), fallback->path()) << "every process finds the same";

    // Names of the fallback's form that the user cannot have made are passed by: another
    // user's, one open to others, a link to the user's own directory.
    const std::string decoys[] = {own_ + "-" + std::string(32, '0'),
                                  own_ + "-" + std::string(32, '1'),
                                  own_ + "-" + std::string(32, '2')};
    ASSERT_EQ(mkdir(decoys[0].c_str(), 0700), 0);
    takeAsAnotherUser(decoys[0]);
    ASSERT_EQ(mkdir(decoys[1].c_str(), 0700), 0);
    ASSERT_EQ(chmod(decoys[1].c_str(), 0755), 0);
    ASSERT_EQ(symlink(fallback->path().c_str(), decoys[2].c_str()), 0);
    const std::optional<ObjectDirectory> past = resolve();
    ASSERT_TRUE(past);
    EXPECT_EQ(past->path(), fallback->path());

    // Once it shows, another user can take the fallback's name too (after a restart, say):
    // a new one is made.
    takeAsAnotherUser(fallback->path());
    const std::optional<ObjectDirectory> next = resolve();
    ASSERT_TRUE(next);
    EXPECT_NE(next->path(), fallback->path());
    EXPECT_TRUE(isFallbackOf(next->path(), own_)) << next->path();
    EXPECT_EQ(infoOf(next->path()).owner, geteuid());
  }
}

// The user's processes run on the fallback; then the other user frees the user's own name.
// Later processes go on with the fallback in use rather than make a second bus there, and a
// process that finds buses in use in both says so.
TEST_F(UserDirectory, AFallbackInUseIsFoundFirst) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to act as another user";
  }
  ASSERT_EQ(mkdir(own_.c_str(), 0777), 0);
  takeAsAnotherUser(own_);
  const std::optional<ObjectDirectory> fallback = resolve();
  ASSERT_TRUE(fallback);
  Sim::Attachment running;
  ASSERT_EQ(Sim::attachBus(*fallback, "bus", false, running), CAN_SUCCESS);
  ASSERT_EQ(rmdir(own_.c_str()), 0);

  std::optional<ObjectDirectory> later = resolve();
  ASSERT_TRUE(later);
  EXPECT_EQ(later->path(), fallback->path());
  EXPECT_FALSE(std::filesystem::exists(own_)) << "the user's own directory was made anew";
  EXPECT_TRUE(later->othersHolding("bus").empty());

  // A bus in use in the user's own directory as well, as a race could leave it.
  const std::optional<ObjectDirectory> own = ObjectDirectory::at(own_);
  ASSERT_TRUE(own);
  Sim::Attachment split;
  ASSERT_EQ(Sim::attachBus(*own, "bus", false, split), CAN_SUCCESS);
  later = resolve();
  ASSERT_TRUE(later);
  EXPECT_EQ(later->othersHolding("bus"), std::vector<std::string>{own_ + "/bus"});
  Sim::detachBus(split.bus);

  // Once no process holds the fallback's bus, the user's own directory is the place again.
  Sim::detachBus(running.bus);
  later = resolve();
  ASSERT_TRUE(later);
  EXPECT_EQ(later->path(), own_);
}

// An earlier layout kept each bus as a file "velsim-<uid>-<instance>" beside the directories:
// those of the user's that no process holds go, the others stay.
TEST_F(UserDirectory, RemovesUnusedObjectsOfTheEarlierLayout) {
  const std::string unused = own_ + "-default";
  const std::string held = own_ + "-held";
  const std::string foreign = own_ + "-foreign";
  for (const std::string& path : {unused, held, foreign}) {
    close(open(path.c_str(), O_CREAT | O_WRONLY, 0600));
  }
  const bool root = geteuid() == 0;
  if (root) {
    takeAsAnotherUser(foreign);
  }
  const int holder = open(held.c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  struct flock mark {};
  mark.l_type = F_WRLCK;
  mark.l_whence = SEEK_SET;
  mark.l_start = (off_t{1} << 30) + 3;
  mark.l_len = 1;
  ASSERT_EQ(fcntl(holder, F_OFD_SETLK, &mark), 0);

  ASSERT_TRUE(resolve());
  EXPECT_FALSE(std::filesystem::exists(unused));
  EXPECT_TRUE(std::filesystem::exists(held)) << "a process holds it";
  EXPECT_EQ(std::filesystem::exists(foreign), root) << "another user's";
  close(holder);
}

TEST(ObjectDirectoryAt, MakesAMissingOneAndRefusesOneOthersCouldReach) {
  const Sim::TestObjectDirectory root;
  const std::string path = root.path() + "/chosen";
  ASSERT_TRUE(ObjectDirectory::at(path));
  EXPECT_EQ(infoOf(path).mode, 0700U);
  ASSERT_EQ(chmod(path.c_str(), 0750), 0);
  EXPECT_FALSE(ObjectDirectory::at(path)) << "open to the group";
  ASSERT_EQ(chmod(path.c_str(), 0700), 0);
  const std::string link = root.path() + "/link";
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  EXPECT_FALSE(ObjectDirectory::at(link)) << "a symbolic link";
  if (geteuid() == 0) {
    ASSERT_EQ(chown(path.c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_FALSE(ObjectDirectory::at(path)) << "another user's";
  }
}

}  // namespace
}  // namespace Vel::Sim::Platform
