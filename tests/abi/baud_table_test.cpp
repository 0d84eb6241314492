/*
 * Checks the baud rate table against a list written out by hand, then checks its two lookups. One
 * finds an entry by its code and the other turns a code into the entry's position in the table;
 * both must turn away values that are no code. CAN codes are small ordinals, while K-Line codes
 * equal their bit rate.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "abi/baud_table.h"

namespace {

using namespace Vel::Abi;

TEST(BaudTable, EveryCodeHasItsNameRateAndKind) {
  const struct {
    std::string_view name;
    int32_t code;
    uint32_t bitsPerSecond;
    NetKind kind;
  } kCases[] = {
      {"KBITS1000", 0, 1'000'000, NetKind::Can},    {"KBITS800", 1, 800'000, NetKind::Can},
      {"KBITS500", 2, 500'000, NetKind::Can},       {"KBITS250", 3, 250'000, NetKind::Can},
      {"KBITS125", 4, 125'000, NetKind::Can},       {"KBITS100", 5, 100'000, NetKind::Can},
      {"KBITS50", 6, 50'000, NetKind::Can},         {"KLINE6400", 6400, 6400, NetKind::KLine},
      {"KLINE9600", 9600, 9600, NetKind::KLine},    {"KLINE10400", 10400, 10400, NetKind::KLine},
      {"KLINE57600", 57600, 57600, NetKind::KLine}, {"KLINE115200", 115200, 115200, NetKind::KLine},
  };
  // Equal sizes make sure that no table entry escapes the comparison below.
  ASSERT_EQ(std::size(kCases), kBaudrates.size());
  for (const auto& expected : kCases) {
    const BaudEntry* entry = findBaudrate(expected.code);
    ASSERT_NE(entry, nullptr) << expected.name;
    EXPECT_EQ(entry->name, expected.name);
    EXPECT_EQ(entry->bitsPerSecond, expected.bitsPerSecond) << expected.name;
    EXPECT_EQ(entry->kind, expected.kind) << expected.name;
    EXPECT_TRUE(isListedBaudrate(entry->code)) << expected.name;
  }
}

TEST(BaudTable, DenseIndexRoundTrips) {
  for (std::size_t i = 0; i < kBaudrates.size(); ++i) {
    // The index is the position in the table, so even a sparse code such as 115200 maps into 0 to
    // 11.
    EXPECT_EQ(baudrateIndex(kBaudrates[i].code), static_cast<int>(i)) << kBaudrates[i].name;
  }
}

TEST(BaudTable, ValuesThatAreNoCodeAreNotFound) {
  // A bit rate of a CAN code is no code, nor is anything between the codes.
  for (int32_t value : {-1, 7, 8, 6399, 6401, 10000, 50000, 125000, 500000, 1000000, INT32_MIN}) {
    EXPECT_EQ(findBaudrate(value), nullptr) << value;
    EXPECT_EQ(baudrateIndex(value), -1) << value;
  }
}

}  // namespace
