/*
 * Checks the table of status codes and the lookup by code. Names and codes must both be unique,
 * and a lookup must return the table's own entry. A few names are tied to their numbers by hand,
 * because the table cannot prove its own pairs right.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string_view>

#include "abi/status_table.h"

namespace {

using namespace Vel::Abi;

TEST(StatusTable, EveryEntryIsAnEnumeratorListedOnceAndFoundByItsCode) {
  std::set<std::string_view> names;
  std::set<int32_t> codes;
  for (const StatusEntry& entry : kStatuses) {
    EXPECT_TRUE(isListedStatus(entry.code)) << entry.name;
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name << " listed twice";
    EXPECT_TRUE(codes.insert(entry.code).second) << entry.name << " shares its code";
    EXPECT_EQ(findStatus(entry.code), &entry) << entry.name;
  }
}

TEST(StatusTable, NamesCarryTheirOwnNumbers) {
  // The near twins and the far-off values are where a name and a number part company.
  const struct {
    std::string_view name;
    int32_t code;
  } kCases[] = {
      {"CAN_SUCCESS", 0},
      {"CAN_RX_TIMEOUT", -1},
      {"CAN_NO_SHAREDMEMORY", -16},
      {"CAN_NO_SHARED_MEMORY", -105},
      {"CAN_FILE_NOT_FOUND", -27},
      {"CAN_HARDWARENOTACTIVE", -200},
      {"CAN_NOSUCCESS", -65536},
      {"CAN_NO_MEMORY_AVAILABLE", -300},
      {"RS232_DATA_MISSMATCH", -1004},
  };
  // Looking up by code and comparing the name catches swapped pairs, such as -16 and -105, whose
  // names differ by one underscore.
  for (const auto& expected : kCases) {
    const StatusEntry* entry = findStatus(expected.code);
    ASSERT_NE(entry, nullptr) << expected.name;
    EXPECT_EQ(entry->name, expected.name);
  }
}

TEST(StatusTable, ValuesWithoutEnumeratorAreNotFound) {
  // Many of these values sit right beside a listed code, as -199 and -201 do around -200, and
  // would expose a lookup that accepts ranges.
  for (int32_t value :
       {1, -28, -99, -112, -199, -201, -306, -999, -1005, -65535, -65537, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(findStatus(value), nullptr) << value;
  }
}

}  // namespace
