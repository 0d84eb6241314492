// The device list and what belongs to a device rather than to one of its nets.
#include <set>
#include <string>

#include "session.h"

namespace Vel::Conformance {
namespace {

CDeviceList deviceList() {
  CDeviceList list;
  EXPECT_EQ(CCanChannel().CanGetDeviceList(list), CAN_SUCCESS);
  return list;
}

// Bits 8 to 11 of the feature word give the number of nets.
uint32_t netsOf(const CDevice& device) { return device.get_Features() >> 8 & 0xF; }

// The device whose nets include `net`, as the list has it; fails the test when none does.
std::shared_ptr<CDevice> deviceOf(const CDeviceList& list, eNetNumbers net) {
  for (uint32_t i = 0; i < list.get_Count(); ++i) {
    auto device = list.get_GetDevice(static_cast<uint16_t>(i));
    const auto first = static_cast<int32_t>(device->get_NetNumber());
    if (net >= first && net < first + static_cast<int32_t>(netsOf(*device))) {
      return device;
    }
  }
  ADD_FAILURE() << "no device of the list has net " << net;
  return nullptr;
}

TEST(Devices, TheListHoldsEachDeviceOnceInNetOrder) {
  uint32_t count = 0;
  ASSERT_EQ(CCanChannel().CanGetNumberOfConnectedDevices(&count), CAN_SUCCESS);
  const CDeviceList list = deviceList();
  ASSERT_EQ(list.get_Count(), count);
  std::set<std::string> names;
  int64_t previousNet = -1;
  for (uint32_t i = 0; i < list.get_Count(); ++i) {
    const auto device = list.get_GetDevice(static_cast<uint16_t>(i));
    names.insert(device->get_Name());
    EXPECT_EQ(device->get_Status() & 1U, 1U) << device->get_Name() << " is present";
    EXPECT_GE(netsOf(*device), 1U) << device->get_Name();
    EXPECT_GT(int64_t{device->get_NetNumber()}, previousNet) << "in net-number order";
    previousNet = device->get_NetNumber();
  }
  EXPECT_EQ(names.size(), count) << "no name twice";
  for (const eNetNumbers net :
       {driver().net, driver().siblingNet, driver().countedNet, driver().countedSiblingNet}) {
    const auto device = deviceOf(list, net);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->get_Features() & 0x3U, 0x1U) << device->get_Name() << ": CAN, not K-Line";
  }
  EXPECT_EQ(deviceOf(list, driver().countedNet)->get_Name(),
            deviceOf(list, driver().countedSiblingNet)->get_Name());
}

TEST(Devices, ADeviceWithAnOpenNetIsMarkedInUse) {
  auto channel = openChannel(driver().countedSiblingNet);
  const CDeviceList list = deviceList();
  const std::string inUse = deviceOf(list, driver().countedSiblingNet)->get_Name();
  for (uint32_t i = 0; i < list.get_Count(); ++i) {
    const auto device = list.get_GetDevice(static_cast<uint16_t>(i));
    EXPECT_EQ((device->get_Status() & 2U) != 0, device->get_Name() == inUse) << device->get_Name();
  }
  ASSERT_EQ(channel->CanClose(), CAN_SUCCESS);
  EXPECT_EQ(deviceOf(deviceList(), driver().countedSiblingNet)->get_Status() & 2U, 0U);
}

TEST(Devices, SerialNumbersBelongToTheDevice) {
  auto first = openChannel(driver().countedNet);
  auto sameDevice = openChannel(driver().countedSiblingNet);
  auto otherDevice = openChannel(driver().net);
  uint32_t ofFirst = 0;
  uint32_t ofSameDevice = 0;
  uint32_t ofOtherDevice = 0;
  ASSERT_EQ(first->CanGetHwSerialNumber(&ofFirst), CAN_SUCCESS);
  ASSERT_EQ(sameDevice->CanGetHwSerialNumber(&ofSameDevice), CAN_SUCCESS);
  ASSERT_EQ(otherDevice->CanGetHwSerialNumber(&ofOtherDevice), CAN_SUCCESS);
  EXPECT_EQ(ofSameDevice, ofFirst) << "the nets of one device";
  EXPECT_NE(ofOtherDevice, ofFirst) << "two devices";
}

}  // namespace
}  // namespace Vel::Conformance
