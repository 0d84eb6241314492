#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/platform.h"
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

std::string contentOf(const std::string& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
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
  std::optional<ObjectDirectory> resolve() { return ObjectDirectory::ofUser(base_, home_); }
  std::string token() {
    std::string text = contentOf(home_ + "/.velsim-fallback");
    EXPECT_EQ(text.size(), 33U) << text;
    EXPECT_EQ(text.back(), '\n');
    return text.substr(0, 32);
  }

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

// Any user may create any name in the folder first; the user's objects then go to a name that
// nobody else can know ahead.
TEST_F(UserDirectory, TakenByAnotherUserFallsBackToANameNoOtherUserCanKnow) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to act as another user";
  }
  for (const bool asLink : {false, true}) {
    SCOPED_TRACE(asLink ? "a link of another user's" : "a directory of another user's");
    std::error_code ignored;
    std::filesystem::remove_all(own_, ignored);
    std::filesystem::remove(home_ + "/.velsim-fallback", ignored);
    if (asLink) {
      ASSERT_EQ(symlink(home_.c_str(), own_.c_str()), 0);
    } else {
      ASSERT_EQ(mkdir(own_.c_str(), 0777), 0);
    }
    takeAsAnotherUser(own_);

    const std::optional<ObjectDirectory> fallback = resolve();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->path(), own_ + "-" + token());
    EXPECT_EQ(infoOf(fallback->path()).mode, 0700U);
    EXPECT_EQ(infoOf(home_ + "/.velsim-fallback").mode, 0600U);
    const std::optional<ObjectDirectory> again = resolve();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->path(), fallback->path()) << "every process finds the same";

    // Once it shows, another user can take the fallback's name too (after a restart, say):
    // a new one is made.
    takeAsAnotherUser(fallback->path());
    const std::optional<ObjectDirectory> next = resolve();
    ASSERT_TRUE(next);
    EXPECT_NE(next->path(), fallback->path());
    EXPECT_EQ(next->path(), own_ + "-" + token());
  }
}

TEST_F(UserDirectory, NoFallbackWithoutAHomeOfTheUsersOwn) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to act as another user";
  }
  ASSERT_EQ(mkdir(own_.c_str(), 0700), 0);
  takeAsAnotherUser(own_);
  takeAsAnotherUser(home_);
  EXPECT_FALSE(resolve());
  EXPECT_FALSE(ObjectDirectory::ofUser(base_, ""));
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
