#include "devices/firmware.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "kit/status.h"

namespace Vel::Sim {
namespace {

std::vector<uint8_t> image(std::vector<uint8_t> payload) {
  const auto length = static_cast<uint32_t>(payload.size());
  const uint32_t crc = crc32(payload.data(), payload.size());
  std::vector<uint8_t> bytes = {'V', 'S', 'F', 'W'};
  for (const uint32_t word : {length, crc}) {
    for (int shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<uint8_t>(word >> shift));
    }
  }
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

class FirmwareFile : public testing::Test {
 protected:
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = testing::TempDir() + "velsim_fw_" + std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    written.push_back(path);
    return path;
  }
  void TearDown() override {
    for (const std::string& path : written) {
      std::remove(path.c_str());
    }
  }
  std::vector<std::string> written;
};

TEST(Crc32, MatchesThePublishedCheckValue) {
  const std::string check = "123456789";
  EXPECT_EQ(crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926U);
}

TEST_F(FirmwareFile, AcceptsAGoodImageAndReadsItsRevision) {
  uint16_t revision = 0;
  EXPECT_EQ(checkFirmwareFile(write("good", image({0x34, 0x12, 9, 9, 9})).c_str(), revision),
            CAN_SUCCESS);
  EXPECT_EQ(revision, 0x1234);
}

TEST_F(FirmwareFile, RefusesEverythingElse) {
  std::vector<uint8_t> badCrc = image({1, 2, 3});
  badCrc.back() ^= 0xFF;
  std::vector<uint8_t> badMagic = image({1, 2, 3});
  badMagic[0] = 'X';
  std::vector<uint8_t> trailing = image({1, 2, 3});
  trailing.push_back(0);
  std::vector<uint8_t> truncated = image({1, 2, 3});
  truncated.pop_back();
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  for (const Case& c :
       {Case{"empty", {}}, Case{"text", {'h', 'e', 'l', 'l', 'o', '\n'}}, Case{"badcrc", badCrc},
        Case{"badmagic", badMagic}, Case{"trailing", trailing}, Case{"truncated", truncated},
        Case{"norevision", image({7})}}) {
    uint16_t revision = 0;
    EXPECT_EQ(checkFirmwareFile(write(c.name, c.bytes).c_str(), revision), CAN_FIRMWARE_UNSUPPORTED)
        << c.name;
  }
}

TEST_F(FirmwareFile, TellsMissingFilesApart) {
  uint16_t revision = 0;
  EXPECT_EQ(checkFirmwareFile("/nonexistent/velsim/fw.bin", revision), CAN_FILE_NOT_FOUND);
  EXPECT_EQ(checkFirmwareFile(testing::TempDir().c_str(), revision), CAN_FILE_NOT_FOUND);
  EXPECT_EQ(checkFirmwareFile("", revision), CAN_INVALID_PARAMETER);
  EXPECT_EQ(checkFirmwareFile(nullptr, revision), CAN_INVALID_PARAMETER);
}

}  // namespace
}  // namespace Vel::Sim
