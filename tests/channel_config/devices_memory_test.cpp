// The device list when its record buffer cannot be had: this program links the replaced global
// allocation functions, so that a test can refuse the next array allocation.

#include <memory>

#include "driver_call_table.h"
#include "refusable_allocation.h"

namespace ChannelConfigTest {
namespace {

class NoDeviceListMemory : public DriverCallTest {
 protected:
  void TearDown() override {
    VelRec::refuseNothrowArrays = false;
    DriverCallTest::TearDown();
  }
  CCanChannel channel;
};

TEST_F(NoDeviceListMemory, ListStaysAsItWasAndIsNotAskedFor) {
  for (const int32_t count : {0, 3}) {
    SCOPED_TRACE(count);
    driver().reset();
    driver().script("canGetNumberOfConnectedDevices",
                    VelRec::Answer{0, {VelRec::Output::of(0, count)}});
    CDeviceList list;
    auto kept = std::make_shared<CDevice>();
    kept->set_Name("kept");
    list.AddDevice(kept);

    VelRec::refuseNothrowArrays = true;
    const auto status = channel.CanGetDeviceList(list);
    VelRec::refuseNothrowArrays = false;

    EXPECT_EQ(status, CAN_NO_MEMORY_AVAILABLE);
    EXPECT_TRUE(driver().callsOf("canGetDeviceList").empty());
    ASSERT_EQ(list.get_Count(), 1u);
    EXPECT_EQ(list.get_GetDevice(0), kept);
    EXPECT_EQ(kept->get_Name(), "kept");
  }
}

TEST_F(NoDeviceListMemory, ListingWorksOnceMemoryIsBack) {
  driver().script("canGetNumberOfConnectedDevices",
                  VelRec::Answer{0, {VelRec::Output::of(0, int32_t{0})}});
  CDeviceList list;
  EXPECT_EQ(channel.CanGetDeviceList(list), CAN_SUCCESS);
  EXPECT_EQ(driver().callsOf("canGetDeviceList").size(), 1u);
}

}  // namespace
}  // namespace ChannelConfigTest
