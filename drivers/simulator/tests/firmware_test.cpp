#include "devices/firmware.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/status.h"
#include "shared_test_bus.h"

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

// Long enough for any check to end, short enough that a hung one fails the test soon.
constexpr unsigned kHangSeconds = 10;

class FirmwareFile : public testing::Test {
 protected:
  // A path of this test's own, removed afterwards.
  std::string path(const std::string& name) {
    std::string chosen = testing::TempDir() + "velsim_fw_" + std::to_string(getpid()) + "_" + name;
    written.push_back(chosen);
    return chosen;
  }
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string chosen = path(name);
    std::ofstream(chosen, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return chosen;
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
  std::vector<uint8_t> largest(kMaxFirmwarePayload, 0);
  largest[0] = 0x01;
  largest[1] = 0x02;
  EXPECT_EQ(checkFirmwareFile(write("largest", image(largest)).c_str(), revision), CAN_SUCCESS);
  EXPECT_EQ(revision, 0x0201);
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
        Case{"norevision", image({7})},
        Case{"toolarge", image(std::vector<uint8_t>(kMaxFirmwarePayload + 1, 1))}}) {
    uint16_t revision = 0;
    EXPECT_EQ(checkFirmwareFile(write(c.name, c.bytes).c_str(), revision), CAN_FIRMWARE_UNSUPPORTED)
        << c.name;
  }
}

// Nothing but a regular file is an image, and finding that out never waits: a FIFO with no
// writer would block an ordinary open for ever.
TEST_F(FirmwareFile, AnythingButARegularFileIsNotFoundAtOnce) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(runInChild([&] {
              alarm(kHangSeconds);
              uint16_t revision = 0;
              return checkFirmwareFile(fifo.c_str(), revision) == CAN_FILE_NOT_FOUND ? 0 : 1;
            }),
            0)
      << "-1: it hung";
  uint16_t revision = 0;
  EXPECT_EQ(checkFirmwareFile(testing::TempDir().c_str(), revision), CAN_FILE_NOT_FOUND);
  EXPECT_EQ(checkFirmwareFile("/dev/null", revision), CAN_FILE_NOT_FOUND);
}

// A FIFO that takes the place of an image between any two steps of the check must not hang it
// either: what counts is what was opened. One thread swaps the two in turn under one name while
// the check runs on it again and again.
TEST_F(FirmwareFile, AFifoSwappedInAtAnyMomentNeverBlocks) {
  const std::string good = write("swap_good", image({0x34, 0x12}));
  const std::string fifo = path("swap_fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string target = path("swap");
  const std::string staged = path("swap_staged");
  const int status = runInChild([&] {
    alarm(kHangSeconds);
    std::atomic<bool> done{false};
    std::thread swapper([&] {
      while (!done.load()) {
        for (const std::string& source : {good, fifo}) {
          if (link(source.c_str(), staged.c_str()) != 0 ||
              rename(staged.c_str(), target.c_str()) != 0) {
            std::_Exit(2);
          }
        }
      }
    });
    int unexpected = 0;
    for (int i = 0; i < 20'000; ++i) {
      uint16_t revision = 0;
      const int32_t result = checkFirmwareFile(target.c_str(), revision);
      unexpected += result == CAN_SUCCESS || result == CAN_FILE_NOT_FOUND ? 0 : 1;
    }
    done = true;
    swapper.join();
    return unexpected == 0 ? 0 : 3;
  });
  EXPECT_EQ(status, 0) << "-1: it hung; 2: the swap failed; 3: another answer";
}

TEST_F(FirmwareFile, TellsMissingFilesApart) {
  uint16_t revision = 0;
  EXPECT_EQ(checkFirmwareFile("/nonexistent/velsim/fw.bin", revision), CAN_FILE_NOT_FOUND);
  // Names longer than the system takes name no file either.
  for (const std::string& tooLong :
       {std::string(300, 'a'), "/tmp/" + std::string(300, 'a') + "/fw.bin",
        std::string(1 << 20, 'a'), "/" + std::string(1 << 20, '/')}) {
    EXPECT_EQ(checkFirmwareFile(tooLong.c_str(), revision), CAN_FILE_NOT_FOUND)
        << tooLong.size() << " characters";
  }
  EXPECT_EQ(checkFirmwareFile("", revision), CAN_INVALID_PARAMETER);
  EXPECT_EQ(checkFirmwareFile(nullptr, revision), CAN_INVALID_PARAMETER);
}

}  // namespace
}  // namespace Vel::Sim
