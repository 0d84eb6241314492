/*
 * Drives the diagnostic operations of CCanChannel against a recording driver whose answers the
 * tests script. A read test opens the channel on a net, scripts a status and an output record for
 * one export, calls the operation, then compares the returned code, the recorded calls and the
 * caller's object. Records are filled with numbered bytes, and paired valuesOf overloads flatten
 * record and wrapper object in the same order, so a misplaced field shows as unequal lists.
 * Counters need counterValuesOf instead, because the net decides which part of the driver's record
 * is read; kNets holds that choice per net.
 */
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "abi/driver_records.h"
#include "driver_call_table.h"

namespace ChannelConfigTest {
namespace {

// Leaves the channel unopened, because the net decides which counters are read and whether there
// is a histogram; the tests pick their net with openOn.
class DiagnosticsOperations : public DriverCallTest {
 protected:
  CCanChannel channel;
};

TEST_F(DiagnosticsOperations, EachOperationMakesItsOneCallWithTheseArguments) {
  // The histogram cases depend on this choice: on a net without a histogram the operation makes no
  // call, while expectDriverCalls asks for exactly one.
  openOn(channel, KAPRI_CH2);  // has counters and a level histogram
  const uint64_t h = handleBits();
  // The lambda captures this by reference and the expected arguments hold its address, so it has
  // to outlive expectDriverCalls.
  uint32_t instruction = 0;
  expectDriverCalls(
      channel,
      {{"status",
        [](CCanChannel& c) {
          CStatusData data;
          return c.CanStatus(data);
        },
        "canStatus",
        {h, kLocalAddress}},
       {"counters",
        [](CCanChannel& c) {
          CCounterData data;
          return c.CanGetCounterExtended(data);
        },
        "canGetCounterExtended",
        {h, kLocalAddress}},
       {"reset counters",
        [](CCanChannel& c) { return c.CanResetCounter(); },
        "canResetCounter",
        {h}},
       {"bus load",
        [](CCanChannel& c) {
          CBusload load;
          return c.CanGetBusloadExtended(load);
        },
        "canGetBusloadExtended",
        {h, kLocalAddress}},
       {"filtered bus load",
        [](CCanChannel& c) {
          CBusload load;
          return c.CanGetBusloadFiltered(load);
        },
        "canGetBusloadFiltered",
        {h, kLocalAddress}},
       {"filtered bus load off",
        [](CCanChannel& c) { return c.CanEnableBusloadFiltered(FILTERED_BUSLOAD_OFF); },
        "canEnableBusloadFiltered",
        {h, 0u}},
       {"filtered bus load, hardware filter",
        [](CCanChannel& c) { return c.CanEnableBusloadFiltered(FILTERED_BUSLOAD_HW_FILTER); },
        "canEnableBusloadFiltered",
        {h, 1u}},
       {"filtered bus load, hardware and software filter",
        [](CCanChannel& c) { return c.CanEnableBusloadFiltered(FILTERED_BUSLOAD_HW_SW_FILTER); },
        "canEnableBusloadFiltered",
        {h, 2u}},
       {"level histogram with reset",
        [](CCanChannel& c) {
          // The reset flag is argument 1 of this export and the record argument 2, counting the
          // handle as 0. Tests that script a histogram therefore write to argument 2, not to 1 as
          // for the other records.
          CCanLevelHist hist;
          return c.CanGetCanLevelHist(true, hist);
        },
        "canGetCanLevelHist",
        {h, 1u, kLocalAddress}},
       {"level histogram without reset",
        [](CCanChannel& c) {
          CCanLevelHist hist;
          return c.CanGetCanLevelHist(false, hist);
        },
        "canGetCanLevelHist",
        {h, 0u, kLocalAddress}},
       {"instruction: the caller's very pointer",
        [&instruction](CCanChannel& c) { return c.CanInstruction(&instruction); },
        "canInstruction",
        {h, bitsOf(&instruction)}},
       {"instruction: a null pointer passes too",
        [](CCanChannel& c) { return c.CanInstruction(nullptr); },
        "canInstruction",
        {h, 0u}}});
}

TEST_F(DiagnosticsOperations, FilteredBusLoadOutsideItsModesIsRefusedWithoutACall) {
  openOn(channel, KAPRI_CH1);
  // 3 and -1 lie directly outside the valid modes 0 to 2. The limits also catch a value narrowed
  // before the check: the smallest int32_t has a low byte of 0 and would then pass as
  // FILTERED_BUSLOAD_OFF.
  for (const int32_t mode :
       {3, -1, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(channel.CanEnableBusloadFiltered(static_cast<eFilteredBusload>(mode)),
              CAN_INVALID_PARAMETER);
    // Nothing resets the driver after openOn, so this also relies on opening the channel leaving
    // no recorded call behind.
    EXPECT_TRUE(driver().calls().empty());
  }
}

// Record bytes numbered by their offset, so every field is non-zero and shows where it came from.
template <class Record>
Record numberedRecord() {
  std::array<uint8_t, sizeof(Record)> bytes{};
  // Offset 4 holds 5, so a 32-bit field there reads 0x08070605 on a little-endian machine. The
  // cast wraps: offset 255 holds 0 and offset 256 starts again at 1, so single bytes repeat in
  // records longer than 255 bytes.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
  return std::bit_cast<Record>(bytes);
}

// The order must match the st_can_status overload entry by entry, since the tests compare the two
// lists directly. The baud rate goes through uint32_t on both sides, so -1 becomes 0xFFFFFFFF in
// either list instead of being sign-extended to 64 bits.
std::vector<uint64_t> valuesOf(const CStatusData& s) {
  return {s.get_HwRev(),
          s.get_FwRev(),
          s.get_DriverRevision(),
          s.get_DllRevision(),
          s.get_BoardStatus(),
          s.get_BoardId(),
          s.get_BusOffCounter(),
          s.get_ErrorFlag(),
          s.get_ErrorFrameCounter(),
          s.get_NetCounter(),
          static_cast<uint32_t>(s.get_Baud()),
          s.get_EpldRev()};
}

std::vector<uint64_t> valuesOf(const st_can_status& r) {
  return {r.hwRev,
          r.fwRev,
          r.driverRevision,
          r.dllRevision,
          r.boardStatus,
          r.boardId,
          r.busOffCounter,
          r.errorFlag,
          r.errorFrameCounter,
          r.netCounter,
          static_cast<uint32_t>(r.baud),
          r.epldRev};
}

// The object time is compared by its bit pattern. Converting it to an integer would drop the
// fraction, and 1234.5 could no longer be told from 1234.
std::vector<uint64_t> valuesOf(const CBusload& b) {
  return {b.get_Intervall(),
          b.get_StandardFrameCounter(),
          b.get_StandardFrameByteCoutner(),
          b.get_ExtendedFrameCounter(),
          b.get_ExtendedFrameByteCounter(),
          std::bit_cast<uint64_t>(b.get_ObjectTime()),
          b.get_Load()};
}

std::vector<uint64_t> valuesOf(const st_busload& r) {
  return {r.intervall,
          r.standardFrameCounter,
          r.standardFrameByteCounter,
          r.extendedFrameCounter,
          r.extendedFrameByteCounter,
          std::bit_cast<uint64_t>(r.objectTime),
          r.load};
}

// Has no counterpart for the raw record, because one record carries two sets of counters;
// counterValuesOf builds the list to compare with and depends on this order.
std::vector<uint64_t> valuesOf(const CCounterData& c) {
  return {c.get_Timer(),         c.get_RxFrameCtr(),    c.get_TxFrameCtr(),
          c.get_TxRemFrameCtr(), c.get_TxDatabyteCtr(), c.get_RxDatabyteCtr(),
          c.get_CANCtrlFlags(),  c.get_ErrCtr(),        c.get_RxRemFrameCtr(),
          c.get_ErxFrameCtr(),   c.get_EtxFrameCtr(),   c.get_EtxRemFrameCtr(),
          c.get_ErxRemFrameCtr()};
}

// Indexes 0 and 49 sample each level array. Neighbouring entries of a numbered record differ, so a
// conversion shifted by one entry changes the result.
std::vector<uint64_t> valuesOf(const CCanLevelHist& l) {
  return {l.get_MeasureCountAll(),
          l.get_LevelLow(0),
          l.get_LevelLow(49),
          l.get_LevelHigh(0),
          l.get_LevelHigh(49),
          l.get_MeasureCountHighDom(),
          std::bit_cast<uint64_t>(l.get_VariLevelHighDom())};
}

std::vector<uint64_t> valuesOf(const stCanLevelHist& r) {
  return {r.measureCountAll,
          r.levelLow[0],
          r.levelLow[49],
          r.levelHigh[0],
          r.levelHigh[49],
          r.measureCountHighDom,
          std::bit_cast<uint64_t>(r.variLevelHighDom)};
}

// Which set of counters in st_counterdata2 belongs to a net. None means that the driver is still
// asked but the caller's object stays as it was.
enum class Block { First, Second, None };

// Offsets of the thirteen counters in the order of valuesOf(CCounterData).
std::vector<uint64_t> counterValuesOf(const st_counterdata2& record, Block block) {
  // Both sets share the word at offset 0, and offset 24 belongs to neither. The second entry, the
  // received frame counter, comes from offset 4 in the first set and 28 in the second, which is
  // words[1] or words[7].
  constexpr std::size_t first[] = {0, 4, 8, 12, 16, 20, 48, 56, 64, 68, 72, 76, 80};
  constexpr std::size_t second[] = {0, 28, 32, 36, 40, 44, 52, 60, 84, 88, 92, 96, 100};
  // Compiles only while the record is exactly 26 words, 104 bytes, so a change of its size is
  // noticed here.
  const auto words = std::bit_cast<std::array<uint32_t, 26>>(record);
  std::vector<uint64_t> values;
  // The conditional yields an array that can be looped over because both tables have the same
  // length. Block::None would pick the second table, so callers must handle it beforehand.
  for (const std::size_t offset : block == Block::First ? first : second) {
    values.push_back(words[offset / 4]);
  }
  return values;
}

// Every named net and some unnamed values, with the counter block and whether the net has a
// level histogram.
struct NetRow {
  // A plain integer rather than eNetNumbers, so that the table can also list values without an
  // enumerator; the tests cast it when they open the channel.
  int32_t net;
  Block counters;
  bool levelHistogram;
};

// The two properties are separate: TELVA_1_CH1 has counters but no histogram. In this table a
// histogram comes only with a counter block, and FENRA_1_CH3 and FENRA_1_CH4 use the blocks of the
// first two channels again.
constexpr NetRow kNets[] = {
    {ORMA_PCI_1_CH1, Block::First, true},
    {ORMA_PCI_1_CH2, Block::Second, true},
    {ORMA_PCI_1_CH3, Block::None, false},
    {ORMA_PCI_2_CH1, Block::None, false},
    {ORMA_PCI_2_CH2, Block::None, false},
    {ORMA_PCI_2_CH3, Block::None, false},
    {ORMA_PCI_3_CH1, Block::None, false},
    {ORMA_PCI_3_CH2, Block::None, false},
    {ORMA_PCI_3_CH3, Block::None, false},
    {ORMA_PCI_4_CH1, Block::None, false},
    {ORMA_PCI_4_CH2, Block::None, false},
    {ORMA_PCI_4_CH3, Block::None, false},
    {ORMA_PCI_5_CH1, Block::None, false},
    {ORMA_PCI_5_CH2, Block::None, false},
    {ORMA_PCI_5_CH3, Block::None, false},
    {TELVA_1_CH1, Block::First, false},
    {TELVA_1_CH2, Block::Second, false},
    {TELVA_2_CH1, Block::None, false},
    {TELVA_2_CH2, Block::None, false},
    {DUSKO_1_CH1, Block::First, true},
    {DUSKO_1_CH2, Block::Second, true},
    {DUSKO_2_CH1, Block::None, false},
    {DUSKO_2_CH2, Block::None, false},
    {VIRTUAL_DEVICE_1_CH1, Block::None, false},
    {VIRTUAL_DEVICE_1_CH2, Block::None, false},
    {VIRTUAL_DEVICE_2_CH1, Block::None, false},
    {VIRTUAL_DEVICE_2_CH2, Block::None, false},
    {VIRTUAL_DEVICE_3_CH1, Block::None, false},
    {VIRTUAL_DEVICE_3_CH2, Block::None, false},
    {VIRTUAL_DEVICE_4_CH1, Block::None, false},
    {VIRTUAL_DEVICE_4_CH2, Block::None, false},
    {VIRTUAL_DEVICE_5_CH1, Block::None, false},
    {VIRTUAL_DEVICE_5_CH2, Block::None, false},
    {EXT_VENDOR_A_CH1, Block::None, false},
    {EXT_VENDOR_B_CH1, Block::None, false},
    {FENRA_1_CH1, Block::First, true},
    {FENRA_1_CH2, Block::Second, true},
    {FENRA_1_CH3, Block::First, true},
    {FENRA_1_CH4, Block::Second, true},
    {KAPRI_CH1, Block::First, true},
    {KAPRI_CH2, Block::Second, true},
    {VALTO_CH1, Block::First, false},
    {KLINE_UNIT_CH1, Block::First, false},
    {KLINE_UNIT_CH2, Block::Second, false},
    {KLINE_UNIT_CH3, Block::None, false},
    {WIFI_UNIT_CH1, Block::None, false},
    {NO_NET_NUMBER, Block::None, false},
    // Values no enumerator names.
    {-1, Block::None, false},
    {17, Block::None, false},
    {23, Block::None, false},
    {76, Block::None, false},
    {92, Block::None, false},
    {133, Block::None, false},
    {std::numeric_limits<int32_t>::min(), Block::None, false},
    {std::numeric_limits<int32_t>::max(), Block::None, false},
};

TEST_F(DiagnosticsOperations, CounterBlockFollowsTheNet) {
  const auto record = numberedRecord<st_counterdata2>();
  for (const NetRow& row : kNets) {
    SCOPED_TRACE("net " + std::to_string(row.net));
    // Each net starts from a fresh recording, so the call count below covers this net alone.
    driver().reset();
    openOn(channel, static_cast<eNetNumbers>(row.net));
    driver().script("canGetCounterExtended", VelRec::Answer{0, {VelRec::Output::of(1, record)}});
    CCounterData counters;
    // The marker makes both outcomes visible: it must survive on a net with Block::None and be
    // replaced on the others.
    counters.set_RxFrameCtr(0x1234);  // a value no block holds
    const auto before = valuesOf(counters);

    EXPECT_EQ(channel.CanGetCounterExtended(counters), CAN_SUCCESS);
    // The export is called for nets without a counter block as well, unlike the histogram export,
    // which is skipped where there is no histogram.
    EXPECT_EQ(driver().callsOf("canGetCounterExtended").size(), 1u);
    EXPECT_EQ(valuesOf(counters),
              row.counters == Block::None ? before : counterValuesOf(record, row.counters));
  }
}

TEST_F(DiagnosticsOperations, LevelHistogramOnlyOnTheNetsThatHaveOne) {
  const auto record = numberedRecord<stCanLevelHist>();
  for (const NetRow& row : kNets) {
    SCOPED_TRACE("net " + std::to_string(row.net));
    driver().reset();
    openOn(channel, static_cast<eNetNumbers>(row.net));
    driver().script("canGetCanLevelHist", VelRec::Answer{0, {VelRec::Output::of(2, record)}});
    CCanLevelHist hist;
    hist.set_MeasureCountAll(0x1234);
    const auto before = valuesOf(hist);

    // A net without a histogram still reports success, so a caller can't tell from the code alone
    // that nothing was read.
    EXPECT_EQ(channel.CanGetCanLevelHist(false, hist), CAN_SUCCESS);
    EXPECT_EQ(driver().callsOf("canGetCanLevelHist").size(), row.levelHistogram ? 1u : 0u);
    EXPECT_EQ(valuesOf(hist), row.levelHistogram ? valuesOf(record) : before);
  }
}

TEST_F(DiagnosticsOperations, AFailedReadKeepsTheCallersObject) {
  const auto counterRecord = numberedRecord<st_counterdata2>();
  const auto histRecord = numberedRecord<stCanLevelHist>();
  // One net per counter block: First, Second and None. The last has nothing to convert, but the
  // driver's error must still reach the caller.
  for (const eNetNumbers net : {ORMA_PCI_1_CH1, ORMA_PCI_1_CH2, ORMA_PCI_1_CH3}) {
    SCOPED_TRACE("net " + std::to_string(net));
    openOn(channel, net);
    // The driver fills in the whole record and fails all the same, so the object is kept only if
    // the status is looked at before the conversion.
    driver().script("canGetCounterExtended",
                    VelRec::Answer{CAN_INVALID_HANDLE, {VelRec::Output::of(1, counterRecord)}});
    CCounterData counters;
    // The timer is at offset 0, which both counter sets read, so a conversion on either of the
    // first two nets would replace this value.
    counters.set_Timer(0x77);
    const auto before = valuesOf(counters);
    EXPECT_EQ(channel.CanGetCounterExtended(counters), CAN_INVALID_HANDLE);
    EXPECT_EQ(valuesOf(counters), before);
  }
  // This net has a histogram, so the driver is really asked; on one without, the result would be
  // CAN_SUCCESS and no failure could be seen.
  openOn(channel, FENRA_1_CH3);
  driver().script("canGetCanLevelHist",
                  VelRec::Answer{CAN_INVALID_HANDLE, {VelRec::Output::of(2, histRecord)}});
  CCanLevelHist hist;
  hist.set_MeasureCountAll(0x77);
  const auto before = valuesOf(hist);
  EXPECT_EQ(channel.CanGetCanLevelHist(true, hist), CAN_INVALID_HANDLE);
  EXPECT_EQ(valuesOf(hist), before);
}

TEST_F(DiagnosticsOperations, StatusIsConvertedOnlyAfterStatusZero) {
  openOn(channel, DUSKO_1_CH1);
  auto record = numberedRecord<st_can_status>();
  // Shows that the sign survives the conversion. valuesOf turns the rate into unsigned bits, hence
  // the separate check of get_Baud for -1 below.
  record.baud = -1;
  for (const int32_t status : {0, static_cast<int32_t>(CAN_INVALID_HANDLE)}) {
    SCOPED_TRACE(status);
    driver().script("canStatus", VelRec::Answer{status, {VelRec::Output::of(1, record)}});
    CStatusData data;
    // A marker the record doesn't contain: if the failing round converted the record anyway, the
    // list would differ from the one taken before.
    data.set_EpldRev(0x77);
    const auto before = valuesOf(data);
    EXPECT_EQ(channel.CanStatus(data), status);
    EXPECT_EQ(valuesOf(data), status == 0 ? valuesOf(record) : before);
    if (status == 0) {
      EXPECT_EQ(data.get_Baud(), -1);
    }
  }
}

TEST_F(DiagnosticsOperations, BusLoadIsConvertedOnlyAfterStatusZero) {
  openOn(channel, DUSKO_1_CH1);
  auto record = numberedRecord<st_busload>();
  // Replaces the arbitrary double that the numbered bytes would form; the fraction reveals a
  // conversion by way of an integer.
  record.objectTime = 1234.5;
  // Both reads fill a CBusload from the same record type, so member function pointers let one loop
  // check them under the same rule.
  const struct {
    const char* exportName;
    eErrorCodesCanChannel (CCanChannel::*operation)(CBusload&);
  } operations[] = {{"canGetBusloadExtended", &CCanChannel::CanGetBusloadExtended},
                    {"canGetBusloadFiltered", &CCanChannel::CanGetBusloadFiltered}};
  for (const auto& op : operations) {
    for (const int32_t status : {0, static_cast<int32_t>(CAN_INVALID_HANDLE)}) {
      SCOPED_TRACE(std::string(op.exportName) + ", status " + std::to_string(status));
      driver().script(op.exportName, VelRec::Answer{status, {VelRec::Output::of(1, record)}});
      CBusload load;
      load.set_Load(0x77);
      const auto before = valuesOf(load);
      // The inner parentheses are required, because a function call binds more tightly than the .*
      // operator.
      EXPECT_EQ((channel.*op.operation)(load), status);
      EXPECT_EQ(valuesOf(load), status == 0 ? valuesOf(record) : before);
    }
  }
}

}  // namespace
}  // namespace ChannelConfigTest
