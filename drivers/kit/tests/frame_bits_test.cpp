#include "kit/frame_bits.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace Vel::Kit {
namespace {

st_canmsg frameOf(uint32_t id, bool extended, bool remote, std::vector<uint8_t> data, uint8_t len) {
  st_canmsg frame{};
  frame.id = id;
  frame.extended = extended ? 1 : 0;
  frame.remote = remote ? 1 : 0;
  frame.len = len;
  for (size_t i = 0; i < data.size(); ++i) {
    frame.data[i] = data[i];
  }
  return frame;
}

TEST(CanCrc15, MatchesThePublishedCheckValue) {
  std::vector<uint8_t> bits;
  for (const char c : std::string("123456789")) {
    for (int bit = 7; bit >= 0; --bit) {
      bits.push_back(static_cast<uint8_t>((static_cast<unsigned>(c) >> bit) & 1U));
    }
  }
  EXPECT_EQ(canCrc15(bits.data(), bits.size()), 0x059E);  // CRC-15/CAN check value
}

// Reference lengths from an independent bit-level model of the frame (string-built, stuffed
// by scanning), start of frame to the end of the interframe space.
struct BitCase {
  const char* name;
  st_canmsg frame;
  uint32_t stuffed;
  uint32_t unstuffed;
};

class CanFrameBits : public testing::TestWithParam<BitCase> {};

TEST_P(CanFrameBits, CountsTheWireBits) {
  EXPECT_EQ(canFrameBits(GetParam().frame), GetParam().stuffed);
  EXPECT_EQ(canFrameBitsUnstuffed(GetParam().frame), GetParam().unstuffed);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, CanFrameBits,
    testing::Values(
        // 34 dominant bits before the trailer: a stuff bit after every fifth.
        BitCase{"AllDominant", frameOf(0, false, false, {}, 0), 53, 47},
        BitCase{"Id7FF", frameOf(0x7FF, false, false, {}, 0), 50, 47},
        BitCase{"ThreeBytes", frameOf(0x123, false, false, {0x11, 0x22, 0x33}, 3), 72, 71},
        BitCase{"Extended", frameOf(0x1ABCDEF0, true, false, {0xDE, 0xAD, 0xBE, 0xEF}, 4), 103, 99},
        BitCase{"RemoteCarriesNoData", frameOf(0x7FF, false, true, {1, 2}, 2), 50, 47},
        BitCase{"ExtendedEmpty", frameOf(0, true, false, {}, 0), 74, 67},
        BitCase{"Alternating", frameOf(0x555, false, false, std::vector<uint8_t>(8, 0x55), 8), 112,
                111},
        BitCase{"EightZeros", frameOf(0, false, false, std::vector<uint8_t>(8, 0), 8), 127, 111},
        BitCase{"ExtendedOnes", frameOf(0x1FFFFFFF, true, false, std::vector<uint8_t>(8, 0xFF), 8),
                149, 131}),
    [](const testing::TestParamInfo<BitCase>& param) { return std::string(param.param.name); });

// Without stuff bits 47 + 8n and 67 + 8n; with them at most 55 + 10n and 80 + 10n.
TEST(CanFrameBits, StaysWithinTheKnownBoundsForEveryLength) {
  for (uint8_t n = 0; n <= 8; ++n) {
    for (const uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x0F}}) {
      const st_canmsg standard = frameOf(0, false, false, std::vector<uint8_t>(n, fill), n);
      const st_canmsg extended = frameOf(0, true, false, std::vector<uint8_t>(n, fill), n);
      EXPECT_EQ(canFrameBitsUnstuffed(standard), 47U + 8U * n);
      EXPECT_EQ(canFrameBitsUnstuffed(extended), 67U + 8U * n);
      EXPECT_GE(canFrameBits(standard), 47U + 8U * n);
      EXPECT_LE(canFrameBits(standard), 55U + 10U * n);
      EXPECT_GE(canFrameBits(extended), 67U + 8U * n);
      EXPECT_LE(canFrameBits(extended), 80U + 10U * n);
    }
  }
}

// The frame as a plain list of bits, stuffed by scanning it one bit at a time: the model that
// the table-driven count must agree with.
uint32_t modelFrameBits(const st_canmsg& frame) {
  std::vector<uint8_t> bits;
  const auto put = [&bits](uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) bits.push_back(static_cast<uint8_t>(value >> i & 1U));
  };
  const uint32_t remote = frame.remote != 0 ? 1 : 0;
  put(0, 1);
  if (frame.extended != 0) {
    put(frame.id >> 18, 11);
    put(3, 2);
    put(frame.id, 18);
    put(remote, 1);
    put(0, 2);
  } else {
    put(frame.id, 11);
    put(remote, 1);
    put(0, 2);
  }
  put(frame.len, 4);
  for (uint32_t i = 0; i < dataBytesOf(frame); ++i) put(frame.data[i], 8);
  put(canCrc15(bits.data(), bits.size()), 15);
  uint32_t stuffed = 0;
  int run = 0;
  int last = -1;
  for (const uint8_t bit : bits) {
    run = bit == last ? run + 1 : 1;
    last = bit;
    if (run == 5) {
      ++stuffed;
      last = 1 - bit;
      run = 1;
    }
  }
  return static_cast<uint32_t>(bits.size()) + stuffed + 13;
}

// Random frames, with long runs of equal bits mixed in, since those are where stuff bits pile
// up and where a scan that is split into words has to carry its state across.
TEST(CanFrameBits, AgreesWithTheBitByBitModel) {
  std::mt19937 engine(12345);
  const auto random = [&engine] { return static_cast<uint32_t>(engine()); };
  for (int i = 0; i < 20000; ++i) {
    st_canmsg frame{};
    frame.extended = random() % 2 == 0 ? 1 : 0;
    const uint32_t idMask = frame.extended != 0 ? 0x1FFFFFFF : 0x7FF;
    frame.id = i % 5 == 0 ? (random() % 2 == 0 ? 0 : idMask) : random() & idMask;
    frame.remote = random() % 6 == 0 ? 1 : 0;
    frame.len = static_cast<uint8_t>(random() % 10);
    for (uint8_t& byte : frame.data) {
      const uint32_t pick = random();
      byte = static_cast<uint8_t>(i % 3 == 0 ? (pick % 2 == 0 ? 0x00 : 0xFF) : pick);
    }
    ASSERT_EQ(canFrameBits(frame), modelFrameBits(frame))
        << "id 0x" << std::hex << frame.id << " extended " << int{frame.extended} << " len "
        << std::dec << int{frame.len};
  }
}

TEST(DataBytes, RemoteFramesCarryNoneAndLengthsAboveEightCountEight) {
  EXPECT_EQ(dataBytesOf(frameOf(1, false, true, {}, 5)), 0U);
  EXPECT_EQ(dataBytesOf(frameOf(1, false, false, {}, 5)), 5U);
  EXPECT_EQ(dataBytesOf(frameOf(1, false, false, {}, 200)), 8U);
}

TEST(KLineFrameBits, TakesTenBitsPerByte) {
  EXPECT_EQ(kLineFrameBits(frameOf(0, false, false, {}, 0)), 0U);
  EXPECT_EQ(kLineFrameBits(frameOf(0, false, true, {}, 3)), 30U);  // the flag byte is no RTR
  EXPECT_EQ(kLineFrameBits(frameOf(0, false, false, {}, 8)), 80U);
}

// What a controller refuses to send: more than 8 data bytes, a CAN identifier too wide for its
// kind, or a flag that is neither 0 nor 1 (the library hands the bytes over as they are); K-Line
// frames carry no identifier on the wire and their flag byte where CAN has the remote flag.
TEST(Sendable, RefusesWhatNoControllerCouldSend) {
  struct Case {
    const char* what;
    uint32_t id;
    uint8_t extended;
    uint8_t remote;
    uint8_t len;
    bool kLine;
    bool sendable;
  };
  for (const Case& c : {Case{"widest standard", 0x7FF, 0, 0, 8, false, true},
                        Case{"standard too wide", 0x800, 0, 0, 0, false, false},
                        Case{"widest extended", 0x1FFFFFFF, 1, 0, 0, false, true},
                        Case{"extended too wide", 0x20000000, 1, 0, 0, false, false},
                        Case{"nine bytes", 0x100, 0, 0, 9, false, false},
                        Case{"remote", 0x100, 0, 1, 2, false, true},
                        Case{"extended 7", 0x100, 7, 0, 0, false, false},
                        Case{"extended 255", 0x100, 255, 0, 0, false, false},
                        Case{"remote 9", 0x100, 0, 9, 0, false, false},
                        Case{"K-Line ignores the identifier", 0xFFFFFFFF, 0, 0, 8, true, true},
                        Case{"K-Line flag byte", 0, 0, 0x83, 1, true, true},
                        Case{"K-Line extended 7", 0, 7, 0x80, 1, true, false},
                        Case{"K-Line nine bytes", 0, 0, 0, 9, true, false}}) {
    st_canmsg frame = frameOf(c.id, false, false, {}, c.len);
    frame.extended = c.extended;
    frame.remote = c.remote;
    EXPECT_EQ(sendable(frame, c.kLine), c.sendable) << c.what;
  }
}

TEST(WireTime, BusyTimeIsBitsOverRate) {
  EXPECT_EQ(busyNanosOf(111, 500'000), 222'000U);
  EXPECT_EQ(busyNanosOf(1, 1'000'000), 1'000U);
  EXPECT_EQ(busyNanosOf(10, 10'400), 961'538U);  // rounded to the nearest nanosecond
  EXPECT_EQ(busyNanosOf(10, 0), 0U);
}

// The product taken for rates with a whole-nanosecond bit time must round as the division does.
TEST(WireTime, BitTimeOfARateGivesTheSameBusyTimeAsTheDivision) {
  for (const uint32_t rate : {1'000'000U, 800'000U, 500'000U, 250'000U, 125'000U, 100'000U, 50'000U,
                              6'400U, 9'600U, 10'400U, 57'600U, 115'200U, 0U, 3U}) {
    const BitTime time = bitTimeOf(rate);
    for (uint32_t bits = 0; bits <= 200; ++bits) {
      ASSERT_EQ(busyNanosOf(bits, time), busyNanosOf(bits, rate)) << rate << " " << bits;
    }
  }
  EXPECT_EQ(bitTimeOf(800'000).wholeNanos, 1'250U);
  EXPECT_EQ(bitTimeOf(9'600).wholeNanos, 0U);  // 104166.7 ns: divided
}

}  // namespace
}  // namespace Vel::Kit
