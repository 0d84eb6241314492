#include "handles/handle_table.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kit/status.h"

namespace Vel::SocketCan {
namespace {

std::shared_ptr<Handle> unopened() { return std::make_shared<Handle>(0, "none", 0); }

TEST(HandleTable, AClosedValueStaysInvalidWhenItsSlotIsUsedAgain) {
  void* first = nullptr;
  ASSERT_EQ(addHandle(unopened(), first), CAN_SUCCESS);
  ASSERT_NE(findHandle(first), nullptr);
  ASSERT_NE(removeHandle(first), nullptr);
  EXPECT_EQ(findHandle(first), nullptr);
  EXPECT_EQ(removeHandle(first), nullptr) << "closing twice";
  void* second = nullptr;
  ASSERT_EQ(addHandle(unopened(), second), CAN_SUCCESS);
  EXPECT_NE(second, first);
  EXPECT_EQ(findHandle(first), nullptr);
  EXPECT_NE(findHandle(second), nullptr);
  removeHandle(second);
}

TEST(HandleTable, ValuesThatNameNoSlotAreRefused) {
  for (const uintptr_t value :
       {uintptr_t{0}, uintptr_t{1}, uintptr_t{0x10000}, uintptr_t{0x10000 | 129}, ~uintptr_t{0}}) {
    EXPECT_EQ(findHandle(reinterpret_cast<void*>(value)), nullptr) << value;
  }
}

TEST(HandleTable, HoldsAtMostItsSlotsInOpeningOrder) {
  std::vector<void*> values;
  for (int i = 0; i < kMaxHandles; ++i) {
    void* value = nullptr;
    ASSERT_EQ(addHandle(unopened(), value), CAN_SUCCESS) << i;
    values.push_back(value);
  }
  void* extra = nullptr;
  EXPECT_EQ(addHandle(unopened(), extra), CAN_TOO_MANY_HANDLES);
  const std::vector<std::shared_ptr<Handle>> open = openHandles();
  ASSERT_EQ(open.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(open[i]->value, values[i]);
  }
  for (void* value : values) {
    removeHandle(value);
  }
}

TEST(HandleTable, AForkedChildHasNoneOfItsParentsHandles) {
  void* value = nullptr;
  ASSERT_EQ(addHandle(unopened(), value), CAN_SUCCESS);
  const pid_t child = fork();
  if (child == 0) {
    _exit(findHandle(value) == nullptr ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(findHandle(value), nullptr) << "the parent keeps it";
  removeHandle(value);
}

}  // namespace
}  // namespace Vel::SocketCan
