/*
 * Checks the filter and id operations of CCanChannel on a channel that SetUp opens before each
 * test. One long table covers the way to the driver: the export called, its argument bits and the
 * status handed back. The read tests cover the way back: they script a status and an output, start
 * the caller's variable from a known value and check when it is overwritten. Id tables are
 * described by small functions from index to value, which build the input and state the expected
 * result alike.
 */
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "abi/st_id_array.h"
#include "driver_call_table.h"

namespace ChannelConfigTest {
namespace {

class FilterOperations : public DriverCallTest {
 protected:
  // GoogleTest runs this override in place of the base version, so the base SetUp has to be called
  // explicitly, and before the channel is opened.
  void SetUp() override {
    DriverCallTest::SetUp();
    openOn(channel, DUSKO_1_CH1);
  }

  CCanChannel channel;
};

TEST_F(FilterOperations, EachOperationMakesItsOneCallWithTheseArguments) {
  const uint64_t h = handleBits();
  // Captured by reference and expected by address in the table below, so it must live until
  // expectDriverCalls has run.
  uint32_t offset = 0;
  std::vector<DriverCall> cases;

  // The filter mode passes unchanged, also a value outside the list.
  for (const int32_t mode : {0, 1, 2, 3, 4, 9, -3}) {
    // The lambda keeps its own copy of the mode, because it runs in expectDriverCalls long after
    // this loop variable is gone. The expected bits go through uint32_t, so -3 is awaited as
    // 0xFFFFFFFD without sign extension to 64 bits.
    cases.push_back({"filter mode " + std::to_string(mode),
                     [mode = mode](CCanChannel& c) {
                       return c.CanSetFilterMode(static_cast<eFilterModes>(mode));
                     },
                     "canSetFilterMode",
                     {h, static_cast<uint32_t>(mode)}});
  }
  // J2534 mode: exclusive gives 0, everything else 1.
  const struct {
    int32_t mode;
    uint64_t driverMode;
  } j2534Modes[] = {{J2534_MODE_EXCL, 0}, {J2534_MODE_INCL, 1}, {5, 1}, {-1, 1}};
  for (const auto& [mode, driverMode] : j2534Modes) {
    cases.push_back({"J2534 range, mode " + std::to_string(mode),
                     [mode = mode](CCanChannel& c) {
                       return c.CanSetFilterJ2534(static_cast<eJ2534Modes>(mode), 0x7E0u,
                                                  0xFFFFFFFFu);
                     },
                     "canSetFilterJ2534",
                     {h, driverMode, 0x7E0u, 0xFFFFFFFFu}});
    cases.push_back({"J2534 mask and pattern, mode " + std::to_string(mode),
                     [mode = mode](CCanChannel& c) {
                       // The four values differ, so swapped arguments are noticed. Two of them
                       // need the full 64 bits: cut to 32 bits, 0x0102030405060708 would arrive as
                       // 0x05060708.
                       return c.CanSetFilterJ2534_2(static_cast<eJ2534Modes>(mode), 0x1FFFFFFFu,
                                                    ~uint64_t{0}, 0x18DAF110u, 0x0102030405060708u);
                     },
                     "canSetFilterJ2534_2",
                     {h, driverMode, 0x1FFFFFFFu, ~uint64_t{0}, 0x18DAF110u, 0x0102030405060708u}});
  }
  // eAllIds: enabled gives 1, everything else 0.
  const struct {
    // Unlisted values fall to the disabled side here, while unlisted J2534 modes above fall to the
    // inclusive side. Reading the setting back follows another rule, where any non-zero byte
    // counts as enabled.
    int32_t value;
    uint64_t flag;
  } allIds[] = {{ALL_IDS_ENABLED, 1}, {ALL_IDS_DISABLED, 0}, {2, 0}, {-1, 0}};
  for (const auto& [value, flag] : allIds) {
    cases.push_back(
        {"enable all ids " + std::to_string(value),
         [value = value](CCanChannel& c) { return c.CanEnableAllIds(static_cast<eAllIds>(value)); },
         "canEnableAllIds",
         {h, flag}});
  }
  const std::vector<DriverCall> fixedCases = {
      {"delete J2534 range",
       [](CCanChannel& c) { return c.CanDeleteFilterJ2534(); },
       "canDeleteFilterJ2534",
       {h}},
      {"delete J2534 mask and pattern",
       [](CCanChannel& c) { return c.CanDeleteFilterJ2534_2(); },
       "canDeleteFilterJ2534_2",
       {h}},
      {"add id, all bits",
       [](CCanChannel& c) { return c.CanIdAdd(0xFFFFFFFFu); },
       "canIdAdd",
       {h, 0xFFFFFFFFu}},
      {"add id", [](CCanChannel& c) { return c.CanIdAdd(0x123u); }, "canIdAdd", {h, 0x123u}},
      {"delete id",
       [](CCanChannel& c) { return c.CanIdDelete(0x80000000u); },
       "canIdDelete",
       {h, 0x80000000u}},
      {"add id table",
       [](CCanChannel& c) { return c.CanIdAddArray(CIdArray{}); },
       "canIdAddArray",
       {h, kLocalAddress}},
      {"delete id table",
       [](CCanChannel& c) { return c.CanIdDeleteArray(); },
       "canIdDeleteArray",
       {h}},
      {"id status",
       [](CCanChannel& c) {
         CIdArray ids;
         return c.CanIdStatus(ids);
       },
       "canIDStatus",
       {h, kLocalAddress}},
      {"are all ids enabled",
       [](CCanChannel& c) {
         eAllIds value = ALL_IDS_DISABLED;
         return c.CanAreAllIdsEnabled(value);
       },
       "canAreAllIdsEnabled",
       {h, kLocalAddress}},
      {"get filter mode",
       [](CCanChannel& c) {
         eFilterModes mode = FILTER_MODE_NOFILTER;
         return c.CanGetFilterMode(mode);
       },
       "canGetFilterMode",
       {h, kLocalAddress}},
      {"set id offset",
       [](CCanChannel& c) { return c.CanSetIdOffset(0xFFFFFFFFu); },
       "canSetIdOffset",
       {h, 0xFFFFFFFFu}},
      {"get id offset: the caller's very pointer",
       [&offset](CCanChannel& c) { return c.CanGetIdOffset(&offset); },
       "canGetIdOffset",
       {h, bitsOf(&offset)}},
      {"get id offset: a null pointer passes too",
       [](CCanChannel& c) { return c.CanGetIdOffset(nullptr); },
       "canGetIdOffset",
       {h, 0u}},
      {"hardware extended ids on",
       [](CCanChannel& c) { return c.CanEnableHWExtendedId(true); },
       "canEnableHWExtendedId",
       {h, 1u}},
      {"hardware extended ids off",
       [](CCanChannel& c) { return c.CanEnableHWExtendedId(false); },
       "canEnableHWExtendedId",
       {h, 0u}},
  };
  // Everything runs as one list because expectDriverCalls counts its status up from 4243 per case;
  // separate runs would use the same statuses again.
  cases.insert(cases.end(), fixedCases.begin(), fixedCases.end());

  expectDriverCalls(channel, cases);
}

// The wrapper does not refuse a channel that was never opened: the call still goes out, with 0 as
// the handle, and the driver's status is returned. The fixture's own opened channel plays no part
// here.
TEST_F(FilterOperations, AChannelWithoutHandlePassesANullHandle) {
  CCanChannel neverOpened;
  expectDriverCalls(
      neverOpened,
      {{"set filter mode",
        [](CCanChannel& c) { return c.CanSetFilterMode(FILTER_MODE_J2534); },
        "canSetFilterMode",
        {0u, 1u}},
       {"add id", [](CCanChannel& c) { return c.CanIdAdd(5u); }, "canIdAdd", {0u, 5u}}});
}

// Outside the known modes 0 to 4 and different from all values scripted below, so finding it
// afterwards proves that nothing was assigned.
constexpr auto kUntouchedMode = static_cast<eFilterModes>(55);

// Two conditions must hold before the caller's mode changes: status 0 and a driver value from 0 to
// 4. An unknown value such as 5 leaves the mode alone but does not turn the returned status into
// an error.
TEST_F(FilterOperations, FilterModeIsReadBackOnlyForStatusZeroAndAKnownMode) {
  const struct {
    const char* label;
    int32_t status;
    // Empty means that the driver writes nothing. With status 0 the caller's mode must survive
    // even then, so an internal variable starting at 0 would fail, being read as
    // FILTER_MODE_STANDARD.
    std::optional<int32_t> driverMode;
    eFilterModes expected;
  } cases[] = {
      {"standard", 0, 0, FILTER_MODE_STANDARD},
      {"J2534", 0, 1, FILTER_MODE_J2534},
      {"extended", 0, 2, FILTER_MODE_EXTENDED},
      {"J2534_2", 0, 3, FILTER_MODE_J2534_2},
      {"no filter", 0, 4, FILTER_MODE_NOFILTER},
      {"one past the list", 0, 5, kUntouchedMode},
      {"7", 0, 7, kUntouchedMode},
      {"negative", 0, -1, kUntouchedMode},
      {"smallest value", 0, std::numeric_limits<int32_t>::min(), kUntouchedMode},
      {"status 0 but nothing written", 0, std::nullopt, kUntouchedMode},
      {"failure", CAN_INVALID_HANDLE, 2, kUntouchedMode},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.label);
    driver().reset();
    VelRec::Answer answer{testCase.status, {}};
    if (testCase.driverMode) answer.outputs.push_back(VelRec::Output::of(1, *testCase.driverMode));
    driver().script("canGetFilterMode", answer);

    eFilterModes mode = kUntouchedMode;
    EXPECT_EQ(channel.CanGetFilterMode(mode), testCase.status);
    EXPECT_EQ(mode, testCase.expected);
  }
}

// The driver answers with a single byte, and with status 0 any non-zero byte means enabled, so 2
// and 0xFF give the same result as 1.
TEST_F(FilterOperations, AllIdsAreReadBackOnlyForStatusZero) {
  const struct {
    const char* label;
    int32_t status;
    uint8_t driverByte;
    // Chosen to differ from what the driver's byte would produce. In the failure rows an
    // assignment made despite the error would therefore change the value and be seen.
    eAllIds before;
    eAllIds expected;
  } cases[] = {
      {"0 is disabled", 0, 0, ALL_IDS_ENABLED, ALL_IDS_DISABLED},
      {"1 is enabled", 0, 1, ALL_IDS_DISABLED, ALL_IDS_ENABLED},
      {"2 is enabled", 0, 2, ALL_IDS_DISABLED, ALL_IDS_ENABLED},
      {"0xFF is enabled", 0, 0xFF, static_cast<eAllIds>(7), ALL_IDS_ENABLED},
      {"failure keeps disabled", CAN_INVALID_HANDLE, 1, ALL_IDS_DISABLED, ALL_IDS_DISABLED},
      {"failure keeps enabled", CAN_NO_ID_ENABLED, 0, ALL_IDS_ENABLED, ALL_IDS_ENABLED},
      {"failure keeps an unlisted value", -12, 0, static_cast<eAllIds>(7), static_cast<eAllIds>(7)},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.label);
    driver().reset();
    driver().script("canAreAllIdsEnabled",
                    VelRec::Answer{testCase.status, {VelRec::Output::of(1, testCase.driverByte)}});
    eAllIds value = testCase.before;
    EXPECT_EQ(channel.CanAreAllIdsEnabled(value), testCase.status);
    EXPECT_EQ(value, testCase.expected);
  }
}

// Takes a plain function pointer, so the lambdas passed in must capture nothing and return exactly
// uint8_t.
st_id_array idRecord(uint8_t (*byteAt)(uint32_t)) {
  st_id_array record{};
  for (uint32_t i = 0; i < CIdArray::kSize; ++i) record.identifierArray[i] = byteAt(i);
  return record;
}

// Sets each entry explicitly, the false ones too, so the result does not depend on how a new
// CIdArray starts out.
CIdArray idTable(bool (*enabledAt)(uint32_t)) {
  CIdArray ids;
  for (uint32_t i = 0; i < CIdArray::kSize; ++i) ids.set_IdentifierArray(i, enabledAt(i));
  return ids;
}

// ASSERT_EQ leaves this helper at the first wrong entry, which avoids one message per id; the
// calling test itself goes on.
void expectIdTable(const CIdArray& ids, bool (*enabledAt)(uint32_t)) {
  for (uint32_t i = 0; i < CIdArray::kSize; ++i) {
    ASSERT_EQ(ids.get_IdentifierArray(i), enabledAt(i)) << "entry " << i;
  }
}

TEST_F(FilterOperations, IdStatusOverwritesTheWholeTableOnlyForStatusZero) {
  const auto allOnes = [](uint32_t) -> uint8_t { return 1; };
  // Yields 0, 1, 2, 3, 0, 1 and so on. Only the byte 1 enables an id, so entries 1, 5, 9 are
  // expected on; 2 and 3 count as off, unlike in CanAreAllIdsEnabled.
  const auto cycleOfFour = [](uint32_t i) { return static_cast<uint8_t>(i % 4); };
  const auto none = [](uint32_t) { return false; };
  const auto all = [](uint32_t) { return true; };
  // A mixed pattern for the failure row: neither clearing the table nor filling it from the
  // driver's ones could leave this behind.
  const auto everyThird = [](uint32_t i) { return i % 3 == 0; };
  const auto onlyByteOne = [](uint32_t i) { return i % 4 == 1; };
  const struct {
    const char* label;
    int32_t status;
    uint8_t (*driverByte)(uint32_t);
    bool (*before)(uint32_t);
    bool (*expected)(uint32_t);
  } cases[] = {
      {"all ones enable every entry", 0, allOnes, none, all},
      {"only the byte 1 enables, every entry is overwritten", 0, cycleOfFour, all, onlyByteOne},
      {"failure keeps the table", CAN_INVALID_HANDLE, allOnes, everyThird, everyThird},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.label);
    driver().reset();
    driver().script(
        "canIDStatus",
        VelRec::Answer{testCase.status, {VelRec::Output::of(1, idRecord(testCase.driverByte))}});
    // The second row starts with all entries enabled, so those with the bytes 0, 2 and 3 have to
    // be actively cleared; a conversion that merely sets entries would fail.
    CIdArray ids = idTable(testCase.before);
    EXPECT_EQ(channel.CanIdStatus(ids), testCase.status);
    expectIdTable(ids, testCase.expected);
  }
}

TEST_F(FilterOperations, IdTableReachesTheDriverAsItsByteImage) {
  const auto none = [](uint32_t) { return false; };
  const auto lastOnly = [](uint32_t i) { return i == CIdArray::kSize - 1; };
  const auto everyFifth = [](uint32_t i) { return i % 5 == 0; };
  // The unary plus turns each lambda into a function pointer. Without it the three would have
  // different types and could not share one braced list.
  for (const auto enabledAt : {+none, +lastOnly, +everyFifth}) {
    driver().reset();
    const CIdArray ids = idTable(enabledAt);
    // No answer is scripted after the reset, so this counts on the driver's default status being
    // CAN_SUCCESS.
    ASSERT_EQ(channel.CanIdAddArray(ids), CAN_SUCCESS);

    const auto calls = driver().callsOf("canIdAddArray");
    ASSERT_EQ(calls.size(), 1u);
    // The bytes recorded behind the table pointer. The reference stays valid because calls is a
    // local copy that lives through the loop.
    const std::vector<uint8_t>& image = calls[0].input;
    // One byte per id and nothing before or after them; the index in the image is therefore the id
    // itself.
    ASSERT_EQ(image.size(), CIdArray::kSize);
    for (uint32_t i = 0; i < CIdArray::kSize; ++i) {
      ASSERT_EQ(image[i], enabledAt(i) ? 1 : 0) << "byte " << i;
    }
    expectIdTable(ids, enabledAt);
  }
}

// Here the caller's own pointer goes to the driver, with no copy in between. A write thus stays
// visible even if the call fails, in contrast to the other reads, which keep the caller's value on
// failure.
TEST_F(FilterOperations, IdOffsetIsWhatTheDriverLeftBehindThePointer) {
  const struct {
    const char* label;
    int32_t status;
    std::optional<uint32_t> driverWrites;
    uint32_t expected;
  } cases[] = {
      {"success", 0, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"failure after a write", CAN_INVALID_HANDLE, 0x99u, 0x99u},
      {"failure without a write", CAN_INVALID_HANDLE, std::nullopt, 0x55u},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.label);
    driver().reset();
    VelRec::Answer answer{testCase.status, {}};
    if (testCase.driverWrites)
      answer.outputs.push_back(VelRec::Output::of(1, *testCase.driverWrites));
    driver().script("canGetIdOffset", answer);
    // Differs from both values the driver writes, so the last row can show that a failure without
    // a write leaves the variable at 0x55.
    uint32_t offset = 0x55u;
    EXPECT_EQ(channel.CanGetIdOffset(&offset), testCase.status);
    EXPECT_EQ(offset, testCase.expected);
  }
}

}  // namespace
}  // namespace ChannelConfigTest
