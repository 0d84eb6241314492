#include "kit/arguments.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "kit/limits.h"

namespace Vel::Kit::Arguments {
namespace {

constexpr int32_t kOk = CAN_SUCCESS;
constexpr int32_t kBad = CAN_INVALID_PARAMETER;

TEST(Arguments, EveryMissingPointerIsRefused) {
  uint32_t word = 0;
  int32_t number = 0;
  int64_t wide = 0;
  uint64_t time = 0;
  uint8_t byte = 0;
  e_FilterMode mode{};
  st_counterdata2 counters{};
  st_can_status status{};
  st_busload load{};
  stCanLevelHist histogram{};
  st_id_array ids{};
  T_DeviceList devices[1]{};
  struct Case {
    const char* what;
    std::function<int32_t()> with;
    std::function<int32_t()> without;
  };
  const Case cases[] = {
      {"canGetTimeout", [&] { return canGetTimeout(e_TIMEOUT_TYPE_RX, &number); },
       [&] { return canGetTimeout(e_TIMEOUT_TYPE_RX, nullptr); }},
      {"canGetSyncTimer timer", [&] { return canGetSyncTimer(&word, &wide); },
       [&] { return canGetSyncTimer(nullptr, &wide); }},
      {"canGetSyncTimer counter", [&] { return canGetSyncTimer(&word, &wide); },
       [&] { return canGetSyncTimer(&word, nullptr); }},
      {"canGetSystemTime now", [&] { return canGetSystemTime(&time, &time); },
       [&] { return canGetSystemTime(nullptr, &time); }},
      {"canGetSystemTime start", [&] { return canGetSystemTime(&time, &time); },
       [&] { return canGetSystemTime(&time, nullptr); }},
      {"canGetDiffTimeLastFrame", [&] { return canGetDiffTimeLastFrame(&number); },
       [&] { return canGetDiffTimeLastFrame(nullptr); }},
      {"canGetCounterExtended", [&] { return canGetCounterExtended(&counters); },
       [&] { return canGetCounterExtended(nullptr); }},
      {"canStatus", [&] { return canStatus(&status); }, [&] { return canStatus(nullptr); }},
      {"canInstruction", [&] { return canInstruction(&word); },
       [&] { return canInstruction(nullptr); }},
      {"bus load", [&] { return busload(&load); }, [&] { return busload(nullptr); }},
      {"canGetCanLevelHist", [&] { return canGetCanLevelHist(&histogram); },
       [&] { return canGetCanLevelHist(nullptr); }},
      {"canGetFilterMode", [&] { return canGetFilterMode(&mode); },
       [&] { return canGetFilterMode(nullptr); }},
      {"canAreAllIdsEnabled", [&] { return canAreAllIdsEnabled(&byte); },
       [&] { return canAreAllIdsEnabled(nullptr); }},
      {"canIDStatus", [&] { return canIDStatus(&ids); }, [&] { return canIDStatus(nullptr); }},
      {"canGetIdOffset", [&] { return canGetIdOffset(&word); },
       [&] { return canGetIdOffset(nullptr); }},
      {"canIdAddArray", [&] { return canIdAddArray(&byte); },
       [&] { return canIdAddArray(nullptr); }},
      {"canGetNumberOfConnectedDevices", [&] { return canGetNumberOfConnectedDevices(&number); },
       [&] { return canGetNumberOfConnectedDevices(nullptr); }},
      {"canGetDeviceList", [&] { return canGetDeviceList(devices); },
       [&] { return canGetDeviceList(nullptr); }},
      {"canGetHWSerialNumber first", [&] { return canGetHWSerialNumber(&word, &word); },
       [&] { return canGetHWSerialNumber(nullptr, &word); }},
      {"canGetHWSerialNumber second", [&] { return canGetHWSerialNumber(&word, &word); },
       [&] { return canGetHWSerialNumber(&word, nullptr); }},
      {"canGetEepromAccess", [&] { return canGetEepromAccess(&word); },
       [&] { return canGetEepromAccess(nullptr); }},
      {"canFlashDevice", [&] { return canFlashDevice("image.bin"); },
       [&] { return canFlashDevice(nullptr); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.with(), kOk) << c.what;
    EXPECT_EQ(c.without(), kBad) << c.what;
  }
}

TEST(Arguments, FrameRequestsNeedACountNotBelowZeroAndABufferForAnyFrame) {
  st_canmsg frames[2]{};
  struct Case {
    const st_canmsg* frames;
    int32_t count;
    bool countGiven;
    int32_t expected;
  };
  for (const Case c :
       {Case{frames, 2, true, kOk}, Case{nullptr, 0, true, kOk}, Case{frames, 0, true, kOk},
        Case{nullptr, 1, true, kBad}, Case{frames, -1, true, kBad}, Case{frames, 1, false, kBad}}) {
    int32_t count = c.count;
    EXPECT_EQ(frameRequest(c.frames, c.countGiven ? &count : nullptr), c.expected)
        << "count " << c.count << (c.frames == nullptr ? " without" : " with") << " frames";
  }
}

TEST(Arguments, KindsModesAndLimitsOutsideTheirRangesAreRefused) {
  const auto kind = [](int32_t value) { return static_cast<e_TimeoutType>(value); };
  const auto loadMode = [](int32_t value) { return static_cast<e_filteredBusload>(value); };
  int32_t timeout = 0;
  EXPECT_EQ(canSetTimeout(e_TIMEOUT_TYPE_RX), kOk);
  EXPECT_EQ(canSetTimeout(e_TIMEOUT_TYPE_TX), kOk);
  EXPECT_EQ(canSetTimeout(kind(2)), kBad);
  EXPECT_EQ(canSetTimeout(kind(-1)), kBad);
  EXPECT_EQ(canGetTimeout(kind(2), &timeout), kBad);
  EXPECT_EQ(canSetTxDelay(0), kOk);
  EXPECT_EQ(canSetTxDelay(kMaxTxDelayUs), kOk);
  EXPECT_EQ(canSetTxDelay(kMaxTxDelayUs + 1), kBad);
  EXPECT_EQ(canSetTxDelay(-1), kBad);
  EXPECT_EQ(canEnableBusloadFiltered(e_FILTERED_BUSLOAD_OFF), kOk);
  EXPECT_EQ(canEnableBusloadFiltered(e_FILTERED_BUSLOAD_HW_SW_FILTER), kOk);
  EXPECT_EQ(canEnableBusloadFiltered(loadMode(3)), kBad);
  EXPECT_EQ(canEnableBusloadFiltered(loadMode(-1)), kBad);
}

TEST(Arguments, EepromTransfersNeedPlacesNotBelowZeroAndABufferForAnyByte) {
  uint8_t buffer[4]{};
  struct Case {
    int32_t address;
    int32_t quantity;
    const void* buffer;
    int32_t expected;
  };
  for (const Case c :
       {Case{0, 4, buffer, kOk}, Case{10, 0, nullptr, kOk}, Case{0, 1, nullptr, kBad},
        Case{-1, 1, buffer, kBad}, Case{0, -1, buffer, kBad}}) {
    EXPECT_EQ(eepromTransfer(c.address, c.quantity, c.buffer), c.expected)
        << c.address << "+" << c.quantity;
  }
}

TEST(Arguments, ARefusedOpenLeavesNoStaleHandle) {
  int marker = 0;
  void* handle = &marker;
  EXPECT_EQ(canOpen(2, "app", "", "", &handle), kBad);
  EXPECT_EQ(handle, nullptr);
  handle = &marker;
  EXPECT_EQ(canOpen(1, nullptr, "", "", &handle), kBad);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(canOpen(0, "app", "", "", nullptr), kBad);
  EXPECT_EQ(canOpen(1, "app", "", "", &handle), kOk);
}

TEST(Limits, MsgLostSaysHowManyUpTo255) {
  struct Case {
    uint64_t lost;
    uint8_t expected;
  };
  for (const Case c :
       {Case{0, 0}, Case{1, 1}, Case{255, 255}, Case{256, 255}, Case{uint64_t{1} << 40, 255}}) {
    EXPECT_EQ(msgLostOf(c.lost), c.expected) << c.lost;
  }
}

}  // namespace
}  // namespace Vel::Kit::Arguments
