// The simulator's exports called directly, with values the library never passes: it maps every
// time-out kind other than receive to transmit and every J2534 mode other than exclusive to
// inclusive, so only a caller of the driver itself can hand it the others. The simulator is
// loaded the way the library loads it, from the file the build made.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "abi/driver_functions.h"
#include "kit/status.h"

namespace Vel::Sim {
namespace {

constexpr int32_t kNet = 27;  // VIRTUAL_DEVICE_1_CH1

class RawExports : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A bus of this process's own, in an object folder of its own that goes at the end.
    setenv("VELSIM_DIR", folder().c_str(), 1);
    setenv("VELSIM_INSTANCE", instance().c_str(), 1);
    library = dlopen(VEL_SIMULATOR_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
  }
  static std::string instance() { return "raw-exports-" + std::to_string(getpid()); }
  static std::string folder() { return testing::TempDir() + instance(); }

  template <typename Function>
  static Function exported(const char* name) {
    void* entry = dlsym(library, name);
    EXPECT_NE(entry, nullptr) << name;
    return reinterpret_cast<Function>(entry);
  }

  void SetUp() override {
    ASSERT_EQ(canOpen(kNet, 0, 0, 100, 200, "raw", "", "", &handle), CAN_SUCCESS);
  }
  void TearDown() override { canClose(handle); }

  int32_t timeout(e_TimeoutType kind) {
    int32_t value = -1;
    EXPECT_EQ(canGetTimeout(handle, kind, &value), CAN_SUCCESS);
    return value;
  }

  static inline void* library = nullptr;
  Abi::PFN_canOpen canOpen = exported<Abi::PFN_canOpen>("canOpen");
  Abi::PFN_canClose canClose = exported<Abi::PFN_canClose>("canClose");
  Abi::PFN_canGetTimeout canGetTimeout = exported<Abi::PFN_canGetTimeout>("canGetTimeout");
  Abi::PFN_canSetTimeout canSetTimeout = exported<Abi::PFN_canSetTimeout>("canSetTimeout");
  Abi::PFN_canSetFilterJ2534 canSetFilterJ2534 =
      exported<Abi::PFN_canSetFilterJ2534>("canSetFilterJ2534");
  Abi::PFN_canSetFilterJ2534_2 canSetFilterJ2534_2 =
      exported<Abi::PFN_canSetFilterJ2534_2>("canSetFilterJ2534_2");
  void* handle = nullptr;
};

TEST_F(RawExports, TimeOutKindsOtherThanReceiveAndTransmitAreRefused) {
  for (const int32_t kind : {2, 7, -1}) {
    const auto raw = static_cast<e_TimeoutType>(kind);
    EXPECT_EQ(canSetTimeout(handle, raw, 5), CAN_INVALID_PARAMETER) << kind;
    int32_t value = -1;
    EXPECT_EQ(canGetTimeout(handle, raw, &value), CAN_INVALID_PARAMETER) << kind;
    EXPECT_EQ(value, -1) << kind;
  }
  EXPECT_EQ(timeout(e_TIMEOUT_TYPE_TX), 100) << "neither time-out changed";
  EXPECT_EQ(timeout(e_TIMEOUT_TYPE_RX), 200);
}

// A refused filter takes no place: the ten a handle may have are still all free.
TEST_F(RawExports, J2534ModesOtherThanExclusiveAndInclusiveAreRefused) {
  for (const int32_t mode : {2, 5, -1}) {
    const auto raw = static_cast<e_J2534Mode>(mode);
    EXPECT_EQ(canSetFilterJ2534(handle, raw, 1, 2), CAN_INVALID_PARAMETER) << mode;
    EXPECT_EQ(canSetFilterJ2534_2(handle, raw, 0x7FF, 0, 0x100, 0), CAN_INVALID_PARAMETER) << mode;
  }
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(canSetFilterJ2534(handle, e_J2534_MODE_INCL, 1, 2), CAN_SUCCESS) << i;
    ASSERT_EQ(canSetFilterJ2534_2(handle, e_J2534_MODE_EXCL, 0x7FF, 0, 0x100, 0), CAN_SUCCESS) << i;
  }
  EXPECT_EQ(canSetFilterJ2534(handle, e_J2534_MODE_INCL, 1, 2), CAN_TOO_MANY_J2534_RANGES);
}

}  // namespace
}  // namespace Vel::Sim
