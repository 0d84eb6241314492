#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <vel/CDevice.h>
#include <vel/CDeviceList.h>
#include "field_table.h"
#include "record_image.h"
#include "types/conversions.h"

namespace {

using namespace Vel::Types;
using namespace Vel::Types::Testing;

constexpr std::size_t kRecordSize = 104;
constexpr std::size_t kNameOffset = 4;
constexpr std::size_t kNameBytes = 20;
using D = CDevice;

const std::vector<Field<D>> kNumberFields = {
    {"NetNumber", 0, 4, 0x01020304, [](const D& d) -> uint64_t { return d.get_NetNumber(); }},
    {"Status", 24, 4, 0x191A1B1C, [](const D& d) -> uint64_t { return d.get_Status(); }},
    {"Features", 28, 4, 0x1D1E1F20, [](const D& d) -> uint64_t { return d.get_Features(); }},
};

// The name has its own cases below; the reserved words must not be read.
const std::vector<ByteRange> kNotInTable = {{kNameOffset, kNameBytes}, {32, 72}};

RecordImage deviceImage(uint8_t reservedFill, const std::string& nameBytes) {
  RecordImage image = imageOf(kRecordSize, reservedFill, kNumberFields);
  image.fill(kNameOffset, kNameBytes, 0x00);
  for (std::size_t k = 0; k < nameBytes.size(); ++k) {
    image.putLittleEndian(kNameOffset + k, 1, static_cast<unsigned char>(nameBytes[k]));
  }
  return image;
}

std::shared_ptr<D> converted(const RecordImage& image) {
  return fromRecord(image.as<T_DeviceList>());
}

TEST(DeviceConversion, TableCoversTheRecord) {
  expectTableCoversRecord(kRecordSize, kNumberFields, kNotInTable);
}

TEST(DeviceConversion, ReadsEveryFieldWhateverTheReservedWordsHold) {
  for (uint8_t fill : kUnreadFills) {
    SCOPED_TRACE(::testing::Message() << "reserved bytes 0x" << std::hex << int{fill});
    const auto device = converted(deviceImage(fill, "ORMA PCI"));
    ASSERT_NE(device, nullptr);
    expectFields(*device, kNumberFields);
    EXPECT_EQ(device->get_Name(), "ORMA PCI");
  }
}

TEST(DeviceConversion, AllOnesNetNumberIsTheLargestUnsignedValue) {
  RecordImage image = deviceImage(0x00, "");
  image.fill(0, 4, 0xFF);
  EXPECT_EQ(converted(image)->get_NetNumber(), UINT32_MAX);
}

struct NameCase {
  const char* what;
  std::string fieldBytes;  // the 20 name bytes, or fewer followed by zeros
  std::string name;
};

class DeviceName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DeviceName, IsTheBytesBeforeTheFirstZeroWithinTheField) {
  // Status and features follow the name without a gap: a name read past its field would
  // pick up their non-zero bytes.
  const auto device = converted(deviceImage(0xFF, GetParam().fieldBytes));
  EXPECT_EQ(device->get_Name(), GetParam().name) << GetParam().what;
  expectFields(*device, kNumberFields);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceName,
    ::testing::Values(NameCase{"seven characters, zero, then garbage",
                               std::string("VELCAN1\0\xFF\x41\x42\x01garbage!", 20), "VELCAN1"},
                      NameCase{"twenty non-zero bytes", "ABCDEFGHIJKLMNOPQRST",
                               "ABCDEFGHIJKLMNOPQRST"},
                      NameCase{"zero at the first byte", std::string("\0XYZ", 4), ""},
                      NameCase{"nineteen characters then the only zero", "0123456789012345678",
                               "0123456789012345678"},
                      NameCase{"8-bit bytes pass unchanged", "Ger\xE4t \xC4\xD6\xDC\xDF",
                               "Ger\xE4t \xC4\xD6\xDC\xDF"}));

TEST(Device, NewDeviceIsZeroWithEmptyName) {
  const D device;
  for (const auto& field : kNumberFields) {
    EXPECT_EQ(field.read(device), 0u) << field.property;
  }
  EXPECT_EQ(device.get_Name(), "");
}

TEST(DeviceList, NewListIsEmptyAndEveryPositionThrows) {
  const CDeviceList list;
  EXPECT_EQ(list.get_Count(), 0u);
  for (uint16_t position : {uint16_t{0}, uint16_t{1}, uint16_t{65535}}) {
    EXPECT_THROW((void)list.get_GetDevice(position), std::out_of_range) << position;
  }
}

TEST(DeviceList, HoldsTheSameObjectsInOrderOfAppending) {
  CDeviceList list;
  auto first = std::make_shared<D>();
  auto second = std::make_shared<D>();
  list.AddDevice(first);
  list.AddDevice(second);
  list.AddDevice(first);
  ASSERT_EQ(list.get_Count(), 3u);
  EXPECT_EQ(list.get_GetDevice(0), first);
  EXPECT_EQ(list.get_GetDevice(1), second);
  EXPECT_EQ(list.get_GetDevice(2), first);
  list.get_GetDevice(2)->set_Name("shared");
  EXPECT_EQ(first->get_Name(), "shared");
}

TEST(DeviceList, PositionNotBelowCountThrowsAndLeavesTheList) {
  CDeviceList list;
  auto device = std::make_shared<D>();
  list.AddDevice(device);
  list.AddDevice(device);
  EXPECT_THROW((void)list.get_GetDevice(2), std::out_of_range);
  EXPECT_THROW((void)list.get_GetDevice(65535), std::out_of_range);
  EXPECT_EQ(list.get_Count(), 2u);
  EXPECT_EQ(list.get_GetDevice(1), device);
}

TEST(DeviceList, DeviceObtainedBeforeClearKeepsItsValues) {
  CDeviceList list;
  list.AddDevice(converted(deviceImage(0x00, "KAPRI")));
  const auto kept = list.get_GetDevice(0);
  list.Clear();
  EXPECT_EQ(list.get_Count(), 0u);
  EXPECT_THROW((void)list.get_GetDevice(0), std::out_of_range);
  EXPECT_EQ(kept->get_Name(), "KAPRI");
  expectFields(*kept, kNumberFields);
  list.Clear();  // on an empty list: nothing happens
  EXPECT_EQ(list.get_Count(), 0u);
}

}  // namespace
