#include "parts/eeprom.h"

#include <gtest/gtest.h>

#include <array>

#include "kit/status.h"

namespace Vel::Sim {
namespace {

constexpr SlotId kFirst{1, 1};
constexpr SlotId kSecond{2, 1};
constexpr uint16_t kSerial = 41001;

class EepromTest : public testing::Test {
 protected:
  void SetUp() override { eraseEeprom(eeprom); }
  EepromState eeprom{};
};

TEST_F(EepromTest, NeedsAccessForEverything) {
  std::array<uint8_t, 4> buffer{};
  EXPECT_EQ(readEeprom(eeprom, kFirst, 0, 4, buffer.data()), CAN_NO_OWNER_RIGHTS);
  EXPECT_EQ(writeEeprom(eeprom, kFirst, 0, 4, buffer.data()), CAN_NO_OWNER_RIGHTS);
  EXPECT_EQ(closeEepromAccess(eeprom, kFirst), CAN_NO_OWNER_RIGHTS);
}

TEST_F(EepromTest, OneHolderAtATime) {
  uint32_t key = 0;
  ASSERT_EQ(grantEepromAccess(eeprom, kFirst, 1, kSerial, &key), CAN_SUCCESS);
  EXPECT_NE(key, 0U);
  uint32_t otherKey = 0;
  EXPECT_EQ(grantEepromAccess(eeprom, kSecond, 1, kSerial, &otherKey), CAN_HARDWARE_IN_USE);
  ASSERT_EQ(closeEepromAccess(eeprom, kFirst), CAN_SUCCESS);
  EXPECT_EQ(grantEepromAccess(eeprom, kSecond, 1, kSerial, &otherKey), CAN_SUCCESS);
  EXPECT_NE(otherKey, key);
  releaseEepromAccess(eeprom, kFirst);  // not the holder: changes nothing
  std::array<uint8_t, 1> byte{};
  EXPECT_EQ(readEeprom(eeprom, kSecond, 0, 1, byte.data()), CAN_SUCCESS);
}

TEST_F(EepromTest, KeepsWhatIsWrittenPerAreaAndStartsErased) {
  uint32_t key = 0;
  ASSERT_EQ(grantEepromAccess(eeprom, kFirst, 2, kSerial, &key), CAN_SUCCESS);
  const std::array<uint8_t, 3> data = {1, 2, 3};
  ASSERT_EQ(writeEeprom(eeprom, kFirst, 253, 3, data.data()), CAN_SUCCESS);
  std::array<uint8_t, 4> back{};
  ASSERT_EQ(readEeprom(eeprom, kFirst, 252, 4, back.data()), CAN_SUCCESS);
  EXPECT_EQ(back, (std::array<uint8_t, 4>{0xFF, 1, 2, 3}));
  ASSERT_EQ(grantEepromAccess(eeprom, kFirst, 3, kSerial, &key), CAN_SUCCESS);
  ASSERT_EQ(readEeprom(eeprom, kFirst, 253, 3, back.data()), CAN_SUCCESS);
  EXPECT_EQ(back[0], 0xFF) << "another area";
}

TEST_F(EepromTest, ChecksBoundsAndArguments) {
  uint32_t key = 0;
  EXPECT_EQ(grantEepromAccess(eeprom, kFirst, kEepromAreas, kSerial, &key), CAN_INVALID_PARAMETER);
  EXPECT_EQ(grantEepromAccess(eeprom, kFirst, 0, kSerial, nullptr), CAN_INVALID_PARAMETER);
  ASSERT_EQ(grantEepromAccess(eeprom, kFirst, 0, kSerial, &key), CAN_SUCCESS);
  std::array<uint8_t, kEepromAreaBytes + 1> buffer{};
  struct Case {
    int32_t address;
    int32_t quantity;
    uint8_t* buffer;
    int32_t status;
  };
  for (const Case& c :
       {Case{0, kEepromAreaBytes, buffer.data(), CAN_SUCCESS},
        Case{0, kEepromAreaBytes + 1, buffer.data(), CAN_INVALID_PARAMETER},
        Case{255, 2, buffer.data(), CAN_INVALID_PARAMETER}, Case{256, 0, nullptr, CAN_SUCCESS},
        Case{257, 0, nullptr, CAN_INVALID_PARAMETER},
        Case{-1, 1, buffer.data(), CAN_INVALID_PARAMETER},
        Case{0, -1, buffer.data(), CAN_INVALID_PARAMETER},
        Case{0, 1, nullptr, CAN_INVALID_PARAMETER},
        Case{INT32_MAX, INT32_MAX, buffer.data(), CAN_INVALID_PARAMETER}}) {
    EXPECT_EQ(readEeprom(eeprom, kFirst, c.address, c.quantity, c.buffer), c.status)
        << c.address << " " << c.quantity;
    EXPECT_EQ(writeEeprom(eeprom, kFirst, c.address, c.quantity, c.buffer), c.status)
        << c.address << " " << c.quantity;
  }
}

}  // namespace
}  // namespace Vel::Sim
