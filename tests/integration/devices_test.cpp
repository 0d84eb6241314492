// The simulated devices: the list of all 21, their serial numbers, EEPROM, firmware images and
// custom shared memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "sim_session.h"

namespace Vel::SimTest {
namespace {

CDeviceList deviceList() {
  CDeviceList list;
  EXPECT_EQ(CCanChannel().CanGetDeviceList(list), CAN_SUCCESS);
  return list;
}

// Bits 8 to 11 of the feature word give the number of nets.
uint32_t netsOf(const CDevice& device) { return device.get_Features() >> 8 & 0xF; }

// Every net the library's enumeration names, NO_NET_NUMBER aside.
const std::vector<int32_t> kAllNets = {0,  1,  2,  3,  4,  5,   6,   7,   8,   9,  10, 11,
                                       12, 13, 14, 15, 16, 18,  19,  21,  22,  24, 25, 27,
                                       28, 30, 31, 33, 34, 36,  37,  39,  40,  57, 60, 72,
                                       73, 74, 75, 90, 91, 105, 117, 118, 119, 132};

TEST(Devices, TheListNamesEveryNetOfTheEnumerationOnce) {
  uint32_t count = 0;
  ASSERT_EQ(CCanChannel().CanGetNumberOfConnectedDevices(&count), CAN_SUCCESS);
  const CDeviceList list = deviceList();
  ASSERT_EQ(list.get_Count(), count);
  EXPECT_EQ(count, 21U);
  std::vector<int32_t> nets;
  std::set<std::string> names;
  for (uint32_t i = 0; i < list.get_Count(); ++i) {
    const auto device = list.get_GetDevice(static_cast<uint16_t>(i));
    names.insert(device->get_Name());
    EXPECT_EQ(device->get_Status() & 1U, 1U) << device->get_Name() << " is present";
    ASSERT_GE(netsOf(*device), 1U) << device->get_Name();
    for (uint32_t n = 0; n < netsOf(*device); ++n) {
      nets.push_back(static_cast<int32_t>(device->get_NetNumber() + n));
    }
  }
  EXPECT_EQ(nets, kAllNets) << "in net-number order";
  EXPECT_EQ(names.size(), count) << "no name twice";
  EXPECT_EQ(list.get_GetDevice(0)->get_Name(), "ORMA_PCI_1");
  EXPECT_EQ(list.get_GetDevice(19)->get_Name(), "KLINE_UNIT");
  EXPECT_EQ(list.get_GetDevice(19)->get_Features() & 0x3U, 0x2U) << "K-Line, not CAN";
  EXPECT_EQ(list.get_GetDevice(20)->get_Features() & 0x3U, 0x1U) << "CAN, not K-Line";
}

TEST(Devices, EveryListedNetOpensAndNoOther) {
  for (const int32_t net : kAllNets) {
    CCanChannel channel;
    EXPECT_EQ(channel.CanOpen(static_cast<eNetNumbers>(net), ECHO_OFF, 100, 100, "x"), CAN_SUCCESS)
        << net;
  }
  for (const int32_t net : {17, 20, 23, 41, 42, 56, 58, 76, 92, 106, 120, 131, 133}) {
    CCanChannel channel;
    EXPECT_EQ(channel.CanOpen(static_cast<eNetNumbers>(net), ECHO_OFF, 100, 100, "x"),
              CAN_INVALID_NETNUMBER)
        << net;
  }
}

TEST(Devices, SerialNumbersCountUpInTheListsOrder) {
  auto a = openChannel(ORMA_PCI_1_CH1);
  auto c = openChannel(WIFI_UNIT_CH1);
  uint32_t first = 0;
  uint32_t last = 0;
  ASSERT_EQ(a->CanGetHwSerialNumber(&first), CAN_SUCCESS);
  ASSERT_EQ(c->CanGetHwSerialNumber(&last), CAN_SUCCESS);
  EXPECT_EQ(first, 41001U);
  EXPECT_EQ(last, 41021U);
}

// EEPROM: four areas of 256 bytes per device; one handle at a time holds access to one area.
class Eeprom : public testing::Test {
 protected:
  std::unique_ptr<CCanChannel> a_ = openChannel(FENRA_1_CH1);
  std::unique_ptr<CCanChannel> b_ = openChannel(FENRA_1_CH2);  // the same device
};

TEST_F(Eeprom, StartsErasedAndKeepsWhatIsWrittenPerArea) {
  uint32_t key = 0;
  ASSERT_EQ(a_->CanGetEepromAccess(3, &key), CAN_SUCCESS);  // an area no test writes
  EXPECT_NE(key, 0U);
  std::array<uint8_t, 256> bytes{};
  ASSERT_EQ(a_->CanReadEeprom(0, 256, bytes.data()), CAN_SUCCESS);
  for (const uint8_t byte : bytes) {
    ASSERT_EQ(byte, 0xFF);
  }
  ASSERT_EQ(a_->CanGetEepromAccess(2, &key), CAN_SUCCESS) << "the holder may change areas";
  const std::array<uint8_t, 4> data = {1, 2, 3, 4};
  ASSERT_EQ(a_->CanWriteEeprom(252, 4, data.data()), CAN_SUCCESS);
  ASSERT_EQ(a_->CanCloseEepromAccess(), CAN_SUCCESS);

  uint32_t secondKey = 0;
  ASSERT_EQ(b_->CanGetEepromAccess(2, &secondKey), CAN_SUCCESS);
  EXPECT_NE(secondKey, key) << "every grant has its own key";
  std::array<uint8_t, 6> back{};
  ASSERT_EQ(b_->CanReadEeprom(250, 6, back.data()), CAN_SUCCESS);
  EXPECT_EQ(back, (std::array<uint8_t, 6>{0xFF, 0xFF, 1, 2, 3, 4}));
  ASSERT_EQ(b_->CanCloseEepromAccess(), CAN_SUCCESS);

  ASSERT_EQ(b_->CanGetEepromAccess(3, &secondKey), CAN_SUCCESS);
  ASSERT_EQ(b_->CanReadEeprom(252, 4, back.data()), CAN_SUCCESS);
  EXPECT_EQ(back[0], 0xFF) << "areas are apart";
  ASSERT_EQ(b_->CanCloseEepromAccess(), CAN_SUCCESS);

  auto otherDevice = openChannel(KAPRI_CH1);
  ASSERT_EQ(otherDevice->CanGetEepromAccess(2, &key), CAN_SUCCESS);
  ASSERT_EQ(otherDevice->CanReadEeprom(252, 1, back.data()), CAN_SUCCESS);
  EXPECT_EQ(back[0], 0xFF) << "devices are apart";
}

struct RangeCase {
  uint32_t address;
  uint32_t quantity;
  eErrorCodesCanChannel status;
};

TEST_F(Eeprom, AccessesMustLieWhollyInsideTheArea) {
  uint32_t key = 0;
  ASSERT_EQ(a_->CanGetEepromAccess(0, &key), CAN_SUCCESS);
  std::vector<uint8_t> buffer(300, 0xAB);
  const std::vector<uint8_t> original(300, 0xAB);
  for (const RangeCase& c :
       {RangeCase{0, 256, CAN_SUCCESS}, RangeCase{255, 1, CAN_SUCCESS},
        RangeCase{256, 0, CAN_SUCCESS}, RangeCase{0, 0, CAN_SUCCESS},
        RangeCase{256, 1, CAN_INVALID_PARAMETER}, RangeCase{250, 7, CAN_INVALID_PARAMETER},
        RangeCase{0, 257, CAN_INVALID_PARAMETER}, RangeCase{0xFFFFFFFF, 1, CAN_INVALID_PARAMETER},
        RangeCase{1, 0xFFFFFFFF, CAN_INVALID_PARAMETER},
        RangeCase{0x80000000, 0, CAN_INVALID_PARAMETER}}) {
    EXPECT_EQ(a_->CanWriteEeprom(c.address, c.quantity, original.data()), c.status)
        << c.address << "+" << c.quantity;
    std::fill(buffer.begin(), buffer.end(), 0xCD);
    EXPECT_EQ(a_->CanReadEeprom(c.address, c.quantity, buffer.data()), c.status)
        << c.address << "+" << c.quantity;
    if (c.status != CAN_SUCCESS) {
      EXPECT_EQ(buffer, std::vector<uint8_t>(300, 0xCD)) << "a refused read writes nothing";
    } else {
      EXPECT_EQ(buffer[c.quantity], 0xCD) << "nothing beyond the quantity";
    }
  }
  std::vector<uint8_t> all(256);
  ASSERT_EQ(a_->CanReadEeprom(0, 256, all.data()), CAN_SUCCESS);
  EXPECT_EQ(all, std::vector<uint8_t>(256, 0xAB)) << "a refused write wrote nothing";
}

TEST_F(Eeprom, OneHandleAtATimeHoldsTheDevice) {
  uint32_t key = 0;
  uint8_t byte = 0;
  EXPECT_EQ(a_->CanReadEeprom(0, 1, &byte), CAN_NO_OWNER_RIGHTS) << "no access asked for";
  EXPECT_EQ(a_->CanCloseEepromAccess(), CAN_NO_OWNER_RIGHTS);
  EXPECT_EQ(a_->CanGetEepromAccess(4, &key), CAN_INVALID_PARAMETER) << "there are four areas";
  ASSERT_EQ(a_->CanGetEepromAccess(1, &key), CAN_SUCCESS);
  EXPECT_EQ(b_->CanGetEepromAccess(1, &key), CAN_HARDWARE_IN_USE);
  EXPECT_EQ(b_->CanReadEeprom(0, 1, &byte), CAN_NO_OWNER_RIGHTS);
  EXPECT_EQ(b_->CanWriteEeprom(0, 1, &byte), CAN_NO_OWNER_RIGHTS);
  auto otherDevice = openChannel(KAPRI_CH1);
  EXPECT_EQ(otherDevice->CanGetEepromAccess(1, &key), CAN_SUCCESS) << "another device is free";

  ASSERT_EQ(a_->CanClose(), CAN_SUCCESS);  // closing gives the access up
  EXPECT_EQ(b_->CanGetEepromAccess(1, &key), CAN_SUCCESS);
}

// The simulator's firmware image: "VSFW", payload length, CRC-32 of the payload, the payload,
// whose first two bytes are the revision; all little-endian.
uint32_t crc32(const std::vector<uint8_t>& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (const uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc >> 1) ^ ((crc & 1U) != 0 ? 0xEDB88320U : 0U);
    }
  }
  return ~crc;
}

TEST(FirmwareImage, Crc32IsTheOneZlibComputes) {
  EXPECT_EQ(crc32({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xCBF43926U);
}

void putLittleEndian(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
}

std::vector<uint8_t> image(const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out = {'V', 'S', 'F', 'W'};
  putLittleEndian(out, static_cast<uint32_t>(payload.size()));
  putLittleEndian(out, crc32(payload));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

class Firmware : public testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string file(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path path = folder_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  uint16_t firmwareOf(CCanChannel& channel) {
    CStatusData status;
    EXPECT_EQ(channel.CanStatus(status), CAN_SUCCESS);
    return status.get_FwRev();
  }

  std::filesystem::path folder_ = [] {
    auto path = std::filesystem::path(testing::TempDir()) / ("velsim-fw-" + instanceName());
    std::filesystem::create_directories(path);
    return path;
  }();
  const std::vector<uint8_t> payload_ = {0x03, 0x02, 0xAA, 0xBB, 0xCC};  // revision 0x0203
};

// The firmware stays with the bus: these tests flash TELVA_2 and ORMA_PCI_1 only.
TEST_F(Firmware, AGoodImageBecomesTheDevicesFirmware) {
  auto channel = openChannel(TELVA_2_CH2);  // device number 19 / 3 = 6
  auto sameDevice = openChannel(TELVA_2_CH1);
  auto otherDevice = openChannel(TELVA_1_CH2);
  const uint16_t before = firmwareOf(*otherDevice);
  ASSERT_EQ(channel->CanFlashDevice(file("good.vsfw", image(payload_))), CAN_SUCCESS);
  EXPECT_EQ(firmwareOf(*sameDevice), 0x0203);
  EXPECT_EQ(firmwareOf(*otherDevice), before);
  ASSERT_EQ(channel->CanFlashDevice(file("two.vsfw", image({0x00, 0x03}))), CAN_SUCCESS)
      << "the shortest payload is the revision alone";
  EXPECT_EQ(firmwareOf(*channel), 0x0300);
}

TEST_F(Firmware, ImagesOfAnotherFormatAreUnsupported) {
  auto channel = openChannel(TELVA_2_CH1);
  const uint16_t before = firmwareOf(*channel);
  std::vector<uint8_t> badMagic = image(payload_);
  badMagic[0] = 'X';
  std::vector<uint8_t> badCrc = image(payload_);
  badCrc.back() ^= 1;
  std::vector<uint8_t> longer = image(payload_);
  longer.push_back(0);
  std::vector<uint8_t> shorter = image(payload_);
  shorter.pop_back();
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
      {"empty", {}},
      {"header only", image({})},
      {"one byte", image({1})},
      {"bad magic", badMagic},
      {"bad crc", badCrc},
      {"trailing byte", longer},
      {"cut short", shorter},
      {"text", {'h', 'e', 'l', 'l', 'o'}}};
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(channel->CanFlashDevice(file("case" + std::to_string(i), cases[i].second)),
              CAN_FIRMWARE_UNSUPPORTED)
        << cases[i].first;
  }
  EXPECT_EQ(firmwareOf(*channel), before) << "refused images change nothing";
}

TEST_F(Firmware, FilesThatAreNotThereAreNotFound) {
  auto channel = openChannel(TELVA_2_CH1);
  EXPECT_EQ(channel->CanFlashDevice((folder_ / "missing.vsfw").string()), CAN_FILE_NOT_FOUND);
  EXPECT_EQ(channel->CanFlashDevice(folder_.string()), CAN_FILE_NOT_FOUND) << "a folder";
  EXPECT_EQ(channel->CanFlashDevice((folder_ / "missing" / "x.vsfw").string()), CAN_FILE_NOT_FOUND);
  EXPECT_EQ(channel->CanFlashDevice(""), CAN_INVALID_PARAMETER);
}

TEST_F(Firmware, TheDeviceNumberMustNameADevice) {
  // A failed open still leaves the net number, and 51 / 3 = 17 is no device.
  CCanChannel channel;
  ASSERT_EQ(channel.CanOpen(static_cast<eNetNumbers>(51), ECHO_OFF, 100, 100, "x"),
            CAN_INVALID_NETNUMBER);
  EXPECT_EQ(channel.CanFlashDevice(file("good.vsfw", image(payload_))), CAN_HARDWARE_NOT_FOUND);
  // A channel never opened flashes device 0.
  EXPECT_EQ(CCanChannel().CanFlashDevice(file("good.vsfw", image(payload_))), CAN_SUCCESS);
  EXPECT_EQ(firmwareOf(*openChannel(ORMA_PCI_1_CH2)), 0x0203);
}

// Custom shared memory lives beside the bus: "<bus object>.<name>", owner-only.
class CustomMemory : public testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& name : made_) {
      unlink(objectOf(name).c_str());
    }
  }
  eErrorCodesCanChannel create(const std::string& name, uint32_t high, uint32_t low,
                               uint32_t protect) {
    made_.push_back(name);
    return CCanChannel().CreateCustomSharedMemory(name, high, low, protect);
  }
  static std::string objectOf(const std::string& name) {
    return busObjectPath(instanceName()) + "." + name;
  }
  // Size and permission bits of the object, or nothing when it does not exist.
  static std::optional<std::pair<off_t, mode_t>> inspect(const std::string& name) {
    const int fd = open(objectOf(name).c_str(), O_RDONLY);
    if (fd < 0) {
      return std::nullopt;
    }
    struct stat info {};
    const bool ok = fstat(fd, &info) == 0;
    close(fd);
    return ok ? std::optional(std::pair(info.st_size, info.st_mode & 0777)) : std::nullopt;
  }

  std::vector<std::string> made_;
};

constexpr uint32_t kPageReadOnly = 0x02;
constexpr uint32_t kPageReadWrite = 0x04;

TEST_F(CustomMemory, IsCreatedOwnerOnlyAndGrownWhenAskedForMore) {
  ASSERT_EQ(create("table", 0, 4096, kPageReadWrite), CAN_SUCCESS);
  EXPECT_EQ(inspect("table"), std::pair(off_t{4096}, mode_t{0600}));
  ASSERT_EQ(create("table", 0, 100, 0), CAN_SUCCESS) << "an existing one is reused";
  EXPECT_EQ(inspect("table"), std::pair(off_t{4096}, mode_t{0600})) << "and never shrunk";
  ASSERT_EQ(create("table", 0, 8192, kPageReadWrite), CAN_SUCCESS);
  EXPECT_EQ(inspect("table"), std::pair(off_t{8192}, mode_t{0600}));
}

TEST_F(CustomMemory, ReadOnlyMemoryIsReadOnlyForItsOwnerToo) {
  ASSERT_EQ(create("constants", 0, 64, kPageReadOnly), CAN_SUCCESS);
  EXPECT_EQ(inspect("constants"), std::pair(off_t{64}, mode_t{0400}));
  ASSERT_EQ(create("constants", 0, 64, kPageReadOnly), CAN_SUCCESS) << "an existing one is reused";
  ASSERT_EQ(create("constants", 0, 128, kPageReadOnly), CAN_SUCCESS);
  EXPECT_EQ(inspect("constants"), std::pair(off_t{128}, mode_t{0400}));
}

TEST_F(CustomMemory, RefusesNamesSizesAndProtectionsItCannotHonour) {
  struct Case {
    std::string name;
    uint32_t high;
    uint32_t low;
    uint32_t protect;
  };
  for (const Case& c : {Case{"a/b", 0, 64, 0}, Case{"/lead", 0, 64, 0}, Case{"", 0, 64, 0},
                        Case{std::string(65, 'n'), 0, 64, 0}, Case{"zero", 0, 0, 0},
                        Case{"huge", 1, 0, 0}, Case{"huge", 0, (64U << 20) + 1, 0},
                        Case{"exec", 0, 64, 0x40}, Case{"guard", 0, 64, 0x104}}) {
    EXPECT_EQ(create(c.name, c.high, c.low, c.protect), CAN_INVALID_PARAMETER)
        << c.name << " " << c.high << ":" << c.low << " " << c.protect;
    if (!c.name.empty() && c.name.find('/') == std::string::npos) {
      EXPECT_FALSE(inspect(c.name)) << c.name;
    }
  }
  EXPECT_EQ(create(std::string(64, 'n'), 0, 64u << 20, 0), CAN_SUCCESS) << "the largest allowed";
}

}  // namespace
}  // namespace Vel::SimTest
