#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "kit/status.h"
#include "platform/platform.h"
#include "segment/segment.h"

namespace Vel::Sim {

// A directory of its own for the objects of one test, removed with what it holds.
class TestObjectDirectory {
 public:
  TestObjectDirectory() {
    static std::atomic<int> made{0};
    path_ = testing::TempDir() + "velsim-unit-" + std::to_string(getpid()) + "-" +
            std::to_string(made++);
    directory_ = Platform::ObjectDirectory::at(path_);
    if (!directory_) {
      std::abort();
    }
  }
  ~TestObjectDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TestObjectDirectory(const TestObjectDirectory&) = delete;
  TestObjectDirectory& operator=(const TestObjectDirectory&) = delete;

  const Platform::ObjectDirectory& operator*() const { return *directory_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::optional<Platform::ObjectDirectory> directory_;
};

// A bus attached in a directory of its own: forked children work on the same bus as their
// parent, just as processes that open it by name do.
class SharedTestBus {
 public:
  SharedTestBus() {
    Attachment attachment;
    if (attachBus(*directory_, "bus", false, attachment) != CAN_SUCCESS) {
      std::abort();
    }
    bus_ = attachment.bus;
  }
  ~SharedTestBus() { detachBus(bus_); }
  SharedTestBus(const SharedTestBus&) = delete;
  SharedTestBus& operator=(const SharedTestBus&) = delete;

  BusMemory& bus() { return *bus_; }
  // The same bus attached once more, with an opening of its own, as a process does that opens
  // it by name rather than inheriting it.
  BusMemory& attachAgain() {
    Attachment attachment;
    if (attachBus(*directory_, "bus", false, attachment) != CAN_SUCCESS) {
      std::abort();
    }
    return *attachment.bus;
  }

 private:
  TestObjectDirectory directory_;
  BusMemory* bus_;
};

// Runs `child` in a forked process and returns its exit status (-1 when it did not exit).
inline int runInChild(const std::function<int()>& child) {
  const pid_t pid = fork();
  if (pid == 0) {
    _exit(child());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace Vel::Sim
