/*
 * Tests a channel's device operations, from serial number, EEPROM and flashing to the device list,
 * against a driver that records its calls and plays back scripted answers. Simple operations go
 * through a table in which each entry pairs a lambda with the one driver call it must cause. The
 * list tests script two answers, a count and a byte image of records, then compare the resulting
 * CDevice objects with the values the image was built from. Loops reset the driver before
 * scripting each case, so that neither calls nor answers carry over.
 */
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channel/device_records.h"
#include "driver_call_table.h"

namespace ChannelConfigTest {
namespace {

// The channel starts unopened. Tests that need a handle or a net number call openOn first; the
// list tests leave it as it is, because listing works without an open channel.
class DeviceOperations : public DriverCallTest {
 protected:
  CCanChannel channel;
};

TEST_F(DeviceOperations, EachOperationMakesItsOneCallWithTheseArguments) {
  openOn(channel, DUSKO_1_CH2);
  // Read after openOn, since the table below expects this handle as the first argument of the
  // calls that take one.
  const uint64_t h = handleBits();
  // These variables live outside the lambdas so that the table can name their addresses: the
  // driver must get exactly the caller's pointer. Entries with kLocalAddress are those whose
  // pointer is made during the call and cannot be known beforehand.
  uint32_t devices = 0;
  uint32_t key = 0;
  uint8_t readBuffer[16] = {};
  const uint8_t writeBuffer[4] = {1, 2, 3, 4};
  expectDriverCalls(
      channel,
      {{"device count: the caller's very pointer",
        [&devices](CCanChannel& c) { return c.CanGetNumberOfConnectedDevices(&devices); },
        "canGetNumberOfConnectedDevices",
        {bitsOf(&devices)}},
       {"device count: a null pointer passes too",
        [](CCanChannel& c) { return c.CanGetNumberOfConnectedDevices(nullptr); },
        "canGetNumberOfConnectedDevices",
        {0u}},
       {"serial number",
        [](CCanChannel& c) {
          // A real variable is needed, as a null pointer is refused before the driver is called.
          // The driver gets two addresses because it delivers the number in two parts.
          uint32_t serial = 0;
          return c.CanGetHwSerialNumber(&serial);
        },
        "canGetHWSerialNumber",
        {h, kLocalAddress, kLocalAddress}},
       {"EEPROM access",
        [&key](CCanChannel& c) { return c.CanGetEepromAccess(0xFFFFFFFFu, &key); },
        "canGetEepromAccess",
        {h, 0xFFFFFFFFu, bitsOf(&key)}},
       {"EEPROM access, null key pointer",
        [](CCanChannel& c) { return c.CanGetEepromAccess(2u, nullptr); },
        "canGetEepromAccess",
        {h, 2u, 0u}},
       {"EEPROM read",
        [&readBuffer](CCanChannel& c) {
          // The top bit of the address is set, so a signed conversion on the way would show up in
          // the recorded 64-bit argument.
          return c.CanReadEeprom(0x80000000u, sizeof readBuffer, readBuffer);
        },
        "canReadEeprom",
        {h, 0x80000000u, sizeof readBuffer, bitsOf(readBuffer)}},
       {"EEPROM write",
        [&writeBuffer](CCanChannel& c) {
          return c.CanWriteEeprom(0xFFFFFFF0u, sizeof writeBuffer, writeBuffer);
        },
        "canWriteEeprom",
        {h, 0xFFFFFFF0u, sizeof writeBuffer, bitsOf(writeBuffer)}},
       {"close EEPROM access",
        [](CCanChannel& c) { return c.CanCloseEepromAccess(); },
        "canCloseEepromAccess",
        {h}},
       {"flash: device number first",
        [](CCanChannel& c) { return c.CanFlashDevice("fw.bin"); },
        "canFlashDevice",
        {7u, kLocalAddress}},
       {"virtual net, all bits of the physical net",
        [](CCanChannel& c) { return c.CanSetVirtual(0xFFFFFFFFu, 0u, 0u); },
        "canSetVirtual",
        {0xFFFFFFFFu, 0u, 0u}},
       {"virtual net, in parameter order",
        [](CCanChannel& c) { return c.CanSetVirtual(27u, 28u, 0x80000001u); },
        "canSetVirtual",
        {27u, 28u, 0x80000001u}},
       {"shared memory: name, high half, low half, protection",
        [](CCanChannel& c) { return c.CreateCustomSharedMemory("VelShm", 0x11u, 0x22u, 0x33u); },
        "createCustomSharedMemory",
        {kLocalAddress, 0x11u, 0x22u, 0x33u}},
       {"service application",
        [](CCanChannel& c) { return c.CanAPIStartApplication(); },
        "canAPIStartApplication",
        {0u}}});
}

TEST_F(DeviceOperations, TextsArriveAsZeroTerminatedEightBitStrings) {
  openOn(channel, DUSKO_1_CH1);
  // Paths, an empty text and bytes above 0x7F, which must arrive as single bytes without any
  // recoding. In the last text the escape ends before the s, since s is not a hex digit.
  const struct {
    std::string text;
    bool flash;
  } cases[] = {{"C:\\firmware\\update 2.bin", true},
               {"Umlaut \xE4\xF6\xFC", true},
               {"", true},
               {"Local\\VelShm", false},
               {"\xB5s", false}};
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.text);
    driver().reset();
    // The flag picks one of the two operations that take a text; both have to pass it on in the
    // same way.
    const auto status = testCase.flash ? channel.CanFlashDevice(testCase.text)
                                       : channel.CreateCustomSharedMemory(testCase.text, 0, 0, 0);
    EXPECT_EQ(status, CAN_SUCCESS);
    const auto calls = driver().calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].texts.size(), 1u);
    EXPECT_EQ(calls[0].texts[0], testCase.text);
  }
}

TEST_F(DeviceOperations, FlashDeviceNumberIsTheNetNumberDividedByThree) {
  // Three consecutive net numbers belong to one device number: ORMA_PCI_1_CH1 and ORMA_PCI_1_CH3
  // both give 0, and ORMA_PCI_2_CH1 gives 1. For -4 the quotient is -1, which the driver sees as
  // 0xFFFFFFFF.
  const struct {
    int32_t net;
    uint32_t device;
  } cases[] = {{DUSKO_1_CH2, 7},
               {FENRA_1_CH4, 25},
               {DUSKO_1_CH1, 7},
               {ORMA_PCI_1_CH1, 0},
               {ORMA_PCI_1_CH3, 0},
               {ORMA_PCI_2_CH1, 1},
               {WIFI_UNIT_CH1, 44},
               // Signed division, truncated toward zero, then passed on as unsigned.
               {-1, 0},
               {-2, 0},
               {-4, 0xFFFFFFFFu}};
  for (const auto& [net, device] : cases) {
    // The same channel is opened again for each net, so every round also shows that the device
    // number follows the latest open.
    openOn(channel, static_cast<eNetNumbers>(net));
    expectDriverCalls(channel, {{"net " + std::to_string(net),
                                 [](CCanChannel& c) { return c.CanFlashDevice("fw.bin"); },
                                 "canFlashDevice",
                                 {device, kLocalAddress}}});
  }
  // A channel that was never opened has net number 0, and 0 / 3 gives device 0. The call is made
  // all the same.
  CCanChannel neverOpened;
  expectDriverCalls(neverOpened, {{"never opened",
                                   [](CCanChannel& c) { return c.CanFlashDevice("fw.bin"); },
                                   "canFlashDevice",
                                   {0u, kLocalAddress}}});
}

// The result is the low byte of the first part times 256 plus the low byte of the second. Parts 1
// and 2 give 0x0102, which is 258; 257 is 0x101, so its low byte is again 1 and the result the
// same. From 0x3F0 only 0xF0 is left, giving 0x12F0.
TEST_F(DeviceOperations, SerialNumberIsTheLowBytesOfBothParts) {
  openOn(channel, DUSKO_1_CH1);
  const struct {
    const char* label;
    int32_t status;
    // Without a value the driver writes nothing to that parameter, and the part counts as 0.
    std::optional<uint32_t> first;
    std::optional<uint32_t> second;
    uint32_t expected;
  } cases[] = {
      {"1 and 2", 0, 1, 2, 258},
      {"257 and 2", 0, 257, 2, 258},
      {"0x12 and 0x3F0", 0, 0x12, 0x3F0, 0x12F0},
      {"all bits", 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF},
      {"failure without a write", CAN_INVALID_HANDLE, std::nullopt, std::nullopt, 0},
      {"failure after a write", CAN_HARDWARE_NOT_FOUND, 1, 2, 258},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.label);
    driver().reset();
    VelRec::Answer answer{testCase.status, {}};
    if (testCase.first) answer.outputs.push_back(VelRec::Output::of(1, *testCase.first));
    if (testCase.second) answer.outputs.push_back(VelRec::Output::of(2, *testCase.second));
    driver().script("canGetHWSerialNumber", answer);
    // A start value that no case expects, so the check shows that the caller's variable is written
    // even when the driver fails: 0 if nothing was delivered, 258 if both parts were.
    uint32_t serial = 0xDEADBEEFu;
    EXPECT_EQ(channel.CanGetHwSerialNumber(&serial), testCase.status);
    EXPECT_EQ(serial, testCase.expected);
  }
}

TEST_F(DeviceOperations, NullSerialNumberPointerIsRefusedWithoutACall) {
  openOn(channel, DUSKO_1_CH1);
  EXPECT_EQ(channel.CanGetHwSerialNumber(nullptr), CAN_INVALID_PARAMETER);
  // The check for null has to come before the driver call, not after it, when there would be
  // nowhere to store the result.
  EXPECT_TRUE(driver().calls().empty());
}

// --- Device list ------------------------------------------------------------------------

struct DeviceValues {
  uint32_t net;
  std::string name;  // the name field's bytes up to 20, zero-padded
  uint32_t status;
  uint32_t features;

  // Compares member by member, which lets whole vectors of expected and actual devices be compared
  // in one step.
  bool operator==(const DeviceValues&) const = default;
};

// Written out as a number here, so the images built below do not follow a change of the record
// layout in the code under test, and the list tests would then fail.
constexpr std::size_t kRecordBytes = 104;

// Stores the lowest byte first, so 0x10 becomes 10 00 00 00. The caller has to make sure that four
// bytes are left from offset on.
void putWord(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t value) {
  for (std::size_t k = 0; k < 4; ++k) bytes[offset + k] = static_cast<uint8_t>(value >> (8 * k));
}

// The driver's records back to back, each 104 bytes, the reserved words filled with a stray
// pattern that must never show.
std::vector<uint8_t> deviceRecords(const std::vector<DeviceValues>& devices) {
  std::vector<uint8_t> bytes(devices.size() * kRecordBytes, 0xEE);
  for (std::size_t k = 0; k < devices.size(); ++k) {
    const std::size_t at = k * kRecordBytes;
    putWord(bytes, at, devices[k].net);
    // Clears the stray pattern from the name field, bytes 4 to 23, so that a shorter name is
    // followed by zeros.
    std::memset(bytes.data() + at + 4, 0, 20);
    // There is no length check: a name may have at most 20 bytes, or it runs on into the words
    // behind it. A name of exactly 20 leaves no zero byte, a case the reader of the record has to
    // cope with.
    std::memcpy(bytes.data() + at + 4, devices[k].name.data(), devices[k].name.size());
    putWord(bytes, at + 24, devices[k].status);
    putWord(bytes, at + 28, devices[k].features);
  }
  return bytes;
}

DeviceValues valuesOf(const CDevice& device) {
  // The order must match the members of DeviceValues, as they are filled by position. Net number,
  // status and features have the same type, so a swap would compile.
  return {device.get_NetNumber(), device.get_Name(), device.get_Status(), device.get_Features()};
}

std::vector<DeviceValues> valuesOf(const CDeviceList& list) {
  std::vector<DeviceValues> values;
  for (uint32_t i = 0; i < list.get_Count(); ++i) {
    values.push_back(valuesOf(*list.get_GetDevice(static_cast<uint16_t>(i))));
  }
  return values;
}

class DeviceListOperations : public DeviceOperations {
 protected:
  // With no count the driver leaves the count variable untouched, which is how a call that fails
  // early is played.
  static void scriptCount(std::optional<int32_t> count, int32_t status = 0) {
    VelRec::Answer answer{status, {}};
    if (count) answer.outputs.push_back(VelRec::Output::of(0, *count));
    driver().script("canGetNumberOfConnectedDevices", answer);
  }

  static void scriptList(int32_t status, const std::vector<DeviceValues>& written) {
    VelRec::Answer answer{status, {}};
    // Without records no output is scripted at all, so the driver leaves the buffer as it was
    // handed over.
    if (!written.empty()) answer.outputs.push_back(VelRec::Output{0, deviceRecords(written)});
    driver().script("canGetDeviceList", answer);
  }
};

// The values go to the edges: all bits set in a net number and in the features, the top bit in a
// status, and a byte above 0x7F in a name.
const std::vector<DeviceValues> kThreeDevices = {
    {ORMA_PCI_1_CH1, "Orma PCI", 1, 0x10},
    {0xFFFFFFFFu, "Dusko \xB5", 0x80000000u, 0xFFFFFFFFu},
    {KAPRI_CH2, "ABCDEFGHIJKLMNOPQRST", 3, 0},  // all 20 bytes used, no zero byte
};

// Two old entries let a test tell a cleared list, with count 0, from one that was not touched,
// with count 2.
CDeviceList prefilledList() {
  CDeviceList list;
  for (int k = 0; k < 2; ++k) {
    auto device = std::make_shared<CDevice>();
    device->set_Name("old " + std::to_string(k));
    list.AddDevice(device);
  }
  return list;
}

TEST_F(DeviceListOperations, ListHoldsTheCountedRecordsInTheDriversOrder) {
  CCanChannel openChannel;
  openOn(openChannel, DUSKO_1_CH1);
  CCanChannel neverOpened;
  // Runs once with a channel that was never opened and once with an open one: the same two calls
  // and the same list are expected from both.
  for (CCanChannel* c : {&neverOpened, &openChannel}) {
    driver().reset();
    scriptCount(3);
    scriptList(0, kThreeDevices);
    CDeviceList list = prefilledList();

    EXPECT_EQ(c->CanGetDeviceList(list), CAN_SUCCESS);
    // Comparing the whole list also shows that the two old entries are gone and not merely
    // followed by the new ones.
    EXPECT_EQ(valuesOf(list), kThreeDevices);
    const auto calls = driver().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "canGetNumberOfConnectedDevices");
    EXPECT_NE(calls[0].args.at(0), 0u);
    EXPECT_EQ(calls[1].name, "canGetDeviceList");
    EXPECT_NE(calls[1].args.at(0), 0u);
  }
}

TEST_F(DeviceListOperations, ListIsClearedWhateverTheListingStatus) {
  // The count's status does not matter, only its value. With no value written it is taken as 0 and
  // the list ends up empty; with 2 written despite CAN_DRIVER_ERROR, the first two of the three
  // delivered records are kept.
  const struct {
    const char* label;
    std::optional<int32_t> count;
    int32_t countStatus;
    int32_t listStatus;
    std::vector<DeviceValues> written;
    std::vector<DeviceValues> expected;
  } cases[] = {
      {"listing fails", 3, 0, CAN_HARDWARE_NOT_FOUND, kThreeDevices, {}},
      {"no device", 0, 0, 0, {}, {}},
      {"no device, listing fails", 0, 0, CAN_HARDWARE_NOT_FOUND, {}, {}},
      {"counting fails without a write",
       std::nullopt,
       CAN_HARDWARE_NOT_FOUND,
       0,
       kThreeDevices,
       {}},
      {"counting fails, its count still counts",
       2,
       CAN_DRIVER_ERROR,
       0,
       kThreeDevices,
       {kThreeDevices[0], kThreeDevices[1]}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.label);
    driver().reset();
    scriptCount(testCase.count, testCase.countStatus);
    scriptList(testCase.listStatus, testCase.written);
    CDeviceList list = prefilledList();

    // The caller gets the status of the listing. A failed count is not reported, so two of these
    // cases return 0 although counting went wrong.
    EXPECT_EQ(channel.CanGetDeviceList(list), testCase.listStatus);
    EXPECT_EQ(valuesOf(list), testCase.expected);
    ASSERT_EQ(driver().callsOf("canGetDeviceList").size(), 1u);
    // Holds for a count of 0 as well: the driver still gets a real buffer, since there is room
    // beyond the counted records.
    EXPECT_NE(driver().callsOf("canGetDeviceList")[0].args.at(0), 0u);
  }
}

// Run under AddressSanitizer this shows the buffer really has room beyond the counted records:
// for a few devices plugged in between the two calls, and for all the spare records it claims.
TEST_F(DeviceListOperations, DriverWritingMoreRecordsThanCountedStaysInBounds) {
  constexpr uint32_t kCounted = 2;
  for (const uint32_t extra : {8u, kSpareDeviceRecords}) {
    SCOPED_TRACE(extra);
    driver().reset();
    std::vector<DeviceValues> written;
    // With 8 extra records this writes 10 into a buffer asked for with a count of 2. Each record
    // has its own values, so a wrong one in the list would be noticed.
    for (uint32_t k = 0; k < kCounted + extra; ++k) {
      written.push_back({k, "net " + std::to_string(k), k + 100, k + 200});
    }
    scriptCount(kCounted);
    scriptList(0, written);
    CDeviceList list;

    EXPECT_EQ(channel.CanGetDeviceList(list), CAN_SUCCESS);
    // Records beyond the count are dropped even though they arrived intact, since the list follows
    // the first call's number.
    EXPECT_EQ(valuesOf(list), (std::vector<DeviceValues>{written[0], written[1]}));
  }
}

TEST_F(DeviceListOperations, ACountBeyondTheLimitIsRefusedBeforeListing) {
  // A negative count, the first count above the limit, and the limit itself, which is still
  // accepted. An off-by-one in the comparison would fail one of the last two.
  const struct {
    int32_t count;
    bool listed;
  } cases[] = {{-1, false},
               {static_cast<int32_t>(kMaxDeviceRecords + 1), false},
               {static_cast<int32_t>(kMaxDeviceRecords), true}};
  for (const auto& [count, listed] : cases) {
    SCOPED_TRACE(count);
    driver().reset();
    scriptCount(count);
    // The listing at the limit is made to fail without records, so no image of kMaxDeviceRecords
    // entries has to be built; its status then proves that the driver was asked.
    scriptList(CAN_HARDWARE_NOT_FOUND, {});
    CDeviceList list = prefilledList();
    const auto before = list.get_GetDevice(0);

    EXPECT_EQ(channel.CanGetDeviceList(list),
              listed ? CAN_HARDWARE_NOT_FOUND : CAN_NO_MEMORY_AVAILABLE);
    EXPECT_EQ(driver().callsOf("canGetDeviceList").size(), listed ? 1u : 0u);
    // A refused count leaves the two old entries in place, whereas a listing that was made and
    // failed empties the list.
    EXPECT_EQ(list.get_Count(), listed ? 0u : 2u);
    if (!listed) {
      // Compares the pointers, so the entry must be the same object and not an equal copy.
      EXPECT_EQ(list.get_GetDevice(0), before);
    }
  }
}

TEST_F(DeviceListOperations, ADeviceObtainedBeforeARefillKeepsItsValues) {
  CDeviceList list;
  scriptCount(1);
  scriptList(0, {kThreeDevices[0]});
  ASSERT_EQ(channel.CanGetDeviceList(list), CAN_SUCCESS);
  // This shared pointer keeps the device alive after the list has dropped it.
  const std::shared_ptr<CDevice> earlier = list.get_GetDevice(0);

  scriptCount(1);
  scriptList(0, {kThreeDevices[1]});
  ASSERT_EQ(channel.CanGetDeviceList(list), CAN_SUCCESS);

  EXPECT_EQ(valuesOf(*earlier), kThreeDevices[0]);
  EXPECT_EQ(valuesOf(list), std::vector<DeviceValues>{kThreeDevices[1]});
  // A refill has to create new CDevice objects; writing into the old ones would change values a
  // caller still holds. As earlier is still alive, its address cannot have been reused, so
  // different pointers do mean different objects.
  EXPECT_NE(list.get_GetDevice(0), earlier);
}

TEST_F(DeviceOperations, EepromWriteHandsTheDriverTheCallersBytes) {
  openOn(channel, DUSKO_1_CH1);
  // The leading zero byte shows that the data goes by its length of 5 and is not treated as
  // zero-terminated text.
  const uint8_t bytes[5] = {0x00, 0xFF, 0x10, 0x20, 0x7F};
  EXPECT_EQ(channel.CanWriteEeprom(0x40, sizeof bytes, bytes), CAN_SUCCESS);
  const auto calls = driver().callsOf("canWriteEeprom");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].input, std::vector<uint8_t>(bytes, bytes + sizeof bytes));
}

}  // namespace
}  // namespace ChannelConfigTest
