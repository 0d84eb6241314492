/*
 * Checks a table of 2048 on/off flags, indexed by identifier, and its conversion to and from a
 * record with one byte for each flag. A fixed pattern of enabled identifiers links the tests:
 * patternTable sets it through the class, and expectPattern looks for it after a round trip or a
 * refused access. Record bytes are compared with a separately built RecordImage, so a mistake made
 * alike in both directions still shows.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>

#include <vel/CIdArray.h>
#include "record_image.h"
#include "types/conversions.h"

namespace {

using namespace Vel::Types;
using namespace Vel::Types::Testing;

// Also the record's size in bytes, as each flag takes one byte at the offset of its identifier.
constexpr uint32_t kEntries = 2048;

// An irregular set of enabled identifiers, including both ends of the table.
bool enabledInPattern(uint32_t id) { return id % 3 == 0 || id % 7 == 1 || id == kEntries - 1; }

CIdArray patternTable() {
  CIdArray ids;
  for (uint32_t id = 0; id < kEntries; ++id) {
    ids.set_IdentifierArray(id, enabledInPattern(id));
  }
  return ids;
}

void expectPattern(const CIdArray& ids) {
  for (uint32_t id = 0; id < kEntries; ++id) {
    ASSERT_EQ(ids.get_IdentifierArray(id), enabledInPattern(id)) << "identifier " << id;
  }
}

TEST(IdArray, NewTableIsAllFalseAndGivesAllZeroBytes) {
  const CIdArray ids;
  for (uint32_t id = 0; id < kEntries; ++id) {
    ASSERT_FALSE(ids.get_IdentifierArray(id)) << "identifier " << id;
  }
  st_id_array record;
  std::memset(&record, 0xAB, sizeof record);  // every byte must be written
  toRecord(ids, record);
  EXPECT_TRUE(RecordImage(kEntries, 0x00).matches(record));
}

TEST(IdArray, TableToImageWritesOneForEnabledAndZeroForTheRest) {
  RecordImage expected(kEntries, 0x00);
  for (uint32_t id = 0; id < kEntries; ++id) {
    // Identifier 8 is enabled because 8 % 7 is 1, so byte 8 must be exactly 1; identifier 2 meets
    // no condition and gives 0.
    expected.putLittleEndian(id, 1, enabledInPattern(id) ? 1 : 0);
  }
  st_id_array record;
  std::memset(&record, 0xAB, sizeof record);
  toRecord(patternTable(), record);
  EXPECT_TRUE(expected.matches(record));
}

TEST(IdArray, ImageBackToTableGivesTheSameEntries) {
  st_id_array record;
  toRecord(patternTable(), record);
  CIdArray ids;
  for (uint32_t id = 0; id < kEntries; ++id) {
    ids.set_IdentifierArray(id, !enabledInPattern(id));  // every entry must be overwritten
  }
  fromRecord(record, ids);
  expectPattern(ids);
}

TEST(IdArray, OnlyByteValueOneReadsAsEnabled) {
  struct ByteCase {
    uint8_t byte;
    bool enabled;
  };
  for (const ByteCase byteCase : {ByteCase{0, false}, ByteCase{1, true}, ByteCase{2, false},
                                  ByteCase{0x80, false}, ByteCase{0xFF, false}}) {
    CIdArray ids;
    for (uint32_t id = 0; id < kEntries; ++id) {
      // Starts from the opposite of the expected result, so an entry the conversion skipped would
      // fail. The bytes 2, 0x80 and 0xFF show that being nonzero is not enough.
      ids.set_IdentifierArray(id, !byteCase.enabled);
    }
    fromRecord(RecordImage(kEntries, byteCase.byte).as<st_id_array>(), ids);
    for (uint32_t id = 0; id < kEntries; ++id) {
      ASSERT_EQ(ids.get_IdentifierArray(id), byteCase.enabled)
          << "byte " << int{byteCase.byte} << " at identifier " << id;
    }
  }
}

TEST(IdArray, LastIdentifierIsReachable) {
  CIdArray ids;
  ids.set_IdentifierArray(2047, true);
  EXPECT_TRUE(ids.get_IdentifierArray(2047));
  EXPECT_FALSE(ids.get_IdentifierArray(2046));
}

struct IdAccessor {
  const char* name;
  std::function<void(CIdArray&, uint32_t)> call;
};

// The setter is tried with both values because a stray write of true could go unseen: index 2048
// wrapped to 0 would hit an entry the pattern has already enabled. Writing false there would
// change it.
const IdAccessor kIdAccessors[] = {
    {"get_IdentifierArray", [](CIdArray& ids, uint32_t i) { (void)ids.get_IdentifierArray(i); }},
    {"set_IdentifierArray true",
     [](CIdArray& ids, uint32_t i) { ids.set_IdentifierArray(i, true); }},
    {"set_IdentifierArray false",
     [](CIdArray& ids, uint32_t i) { ids.set_IdentifierArray(i, false); }},
};

class IdArrayBadIndex : public ::testing::TestWithParam<uint32_t> {};

TEST_P(IdArrayBadIndex, ThrowsOutOfRangeAndChangesNothing) {
  CIdArray ids = patternTable();
  for (const auto& accessor : kIdAccessors) {
    EXPECT_THROW(accessor.call(ids, GetParam()), std::out_of_range) << accessor.name;
  }
  expectPattern(ids);
}

// 65536 becomes 0 when cut to 16 bits, so it catches an index narrowed before the range check.
INSTANTIATE_TEST_SUITE_P(FirstBeyondAndLargest, IdArrayBadIndex,
                         ::testing::Values(uint32_t{2048}, uint32_t{65536}, UINT32_MAX));

}  // namespace
