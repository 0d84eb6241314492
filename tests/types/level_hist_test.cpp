/*
 * Checks that a 496-byte level histogram record reaches the right properties of the histogram
 * class, and that the class refuses bins from 50 up. One table, built by histogramFields, ties
 * each property to its offset; it both writes the image and checks the object. A coverage test
 * proves that the table and the reserved ranges account for the whole record. The same table shows
 * that refused accesses left the object unchanged.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <vel/CCanLevelHist.h>
#include "field_table.h"
#include "index_error.h"
#include "record_image.h"
#include "types/conversions.h"

namespace {

using namespace Vel::Types;
using namespace Vel::Types::Testing;

// A 4-byte total, two arrays of 50 four-byte bins, a 20-byte group and three 24-byte groups: 4 +
// 400 + 20 + 72 = 496.
constexpr std::size_t kRecordSize = 496;
constexpr uint16_t kBins = 50;
using H = CCanLevelHist;

// A count that names its place: countAt(404) is 0x7E000194, and 0x194 is 404. A failed comparison
// therefore shows which offset the value came from.
uint64_t countAt(std::size_t offset) { return 0x7E000000u + offset; }

// Bins tell their own offset; the averages and variances are doubles unlike any count.
std::vector<Field<H>> histogramFields() {
  std::vector<Field<H>> fields = {
      {"MeasureCountAll", 0, 4, countAt(0),
       [](const H& h) -> uint64_t { return h.get_MeasureCountAll(); }},
      {"MeasureCountLowRez", 404, 4, countAt(404),
       [](const H& h) -> uint64_t { return h.get_MeasureCountLowRez(); }},
      {"AvgLevelLowRez", 408, 8, bitsOf(1.25),
       [](const H& h) -> uint64_t { return bitsOf(h.get_AvgLevelLowRez()); }},
      {"VariLevelLowRez", 416, 8, bitsOf(-2.5e-7),
       [](const H& h) -> uint64_t { return bitsOf(h.get_VariLevelLowRez()); }},
      {"MeasureCountHighRez", 424, 4, countAt(424),
       [](const H& h) -> uint64_t { return h.get_MeasureCountHighRez(); }},
      {"AvgLevelHighRez", 432, 8, bitsOf(3.75),
       [](const H& h) -> uint64_t { return bitsOf(h.get_AvgLevelHighRez()); }},
      {"VariLevelHighRez", 440, 8, bitsOf(4.0e10),
       [](const H& h) -> uint64_t { return bitsOf(h.get_VariLevelHighRez()); }},
      {"MeasureCountLowDom", 448, 4, countAt(448),
       [](const H& h) -> uint64_t { return h.get_MeasureCountLowDom(); }},
      {"AvgLevelLowDom", 456, 8, bitsOf(-5.5),
       [](const H& h) -> uint64_t { return bitsOf(h.get_AvgLevelLowDom()); }},
      {"VariLevelLowDom", 464, 8, bitsOf(6.0625),
       [](const H& h) -> uint64_t { return bitsOf(h.get_VariLevelLowDom()); }},
      {"MeasureCountHighDom", 472, 4, countAt(472),
       [](const H& h) -> uint64_t { return h.get_MeasureCountHighDom(); }},
      {"AvgLevelHighDom", 480, 8, bitsOf(7.0e-3),
       [](const H& h) -> uint64_t { return bitsOf(h.get_AvgLevelHighDom()); }},
      {"VariLevelHighDom", 488, 8, bitsOf(8.125),
       [](const H& h) -> uint64_t { return bitsOf(h.get_VariLevelHighDom()); }},
  };
  for (uint16_t bin = 0; bin < kBins; ++bin) {
    // The low bins follow the 4-byte total and the high bins follow them: bin 49 lies at 200 in
    // the first array and at 400 in the second, which ends at 404.
    const std::size_t low = 4 + std::size_t{4} * bin;
    const std::size_t high = 204 + std::size_t{4} * bin;
    // The bin is captured by value because the reader is called after the loop has ended.
    fields.push_back({"LevelLow", low, 4, countAt(low),
                      [bin](const H& h) -> uint64_t { return h.get_LevelLow(bin); }});
    fields.push_back({"LevelHigh", high, 4, countAt(high),
                      [bin](const H& h) -> uint64_t { return h.get_LevelHigh(bin); }});
  }
  return fields;
}

// Gaps that put the doubles on 8-byte boundaries. The counts at 424, 448 and 472 need four more
// bytes before the next double, while the count at 404 ends at 408, already a multiple of 8.
const std::vector<ByteRange> kReserved = {{428, 4}, {452, 4}, {476, 4}};

H converted(const RecordImage& image, H histogram = {}) {
  fromRecord(image.as<stCanLevelHist>(), histogram);
  return histogram;
}

TEST(LevelHistConversion, TableCoversTheRecord) {
  expectTableCoversRecord(kRecordSize, histogramFields(), kReserved);
}

TEST(LevelHistConversion, ReadsEveryBinAndValueWhateverTheReservedBytesHold) {
  const auto fields = histogramFields();
  // Old contents of 0xEE bytes make a property that fromRecord left alone keep a wrong value.
  const H dirty = converted(RecordImage(kRecordSize, 0xEE));
  for (uint8_t fill : kUnreadFills) {
    SCOPED_TRACE(::testing::Message() << "reserved bytes 0x" << std::hex << int{fill});
    expectFields(converted(imageOf(kRecordSize, fill, fields), dirty), fields);
  }
}

TEST(CanLevelHist, NewObjectIsAllZero) {
  const H histogram;
  for (const auto& field : histogramFields()) {
    // Doubles are read as bits, so 0.0 passes but -0.0, with its sign bit set, would not.
    EXPECT_EQ(field.read(histogram), 0u) << field.property << " (offset " << field.offset << ")";
  }
}

TEST(CanLevelHist, LastBinIsReachable) {
  H histogram;
  histogram.set_LevelLow(49, 0xAAAA0031);
  histogram.set_LevelHigh(49, 0xBBBB0031);
  EXPECT_EQ(histogram.get_LevelLow(49), 0xAAAA0031u);
  EXPECT_EQ(histogram.get_LevelHigh(49), 0xBBBB0031u);
  EXPECT_EQ(histogram.get_LevelLow(48), 0u);
  EXPECT_EQ(histogram.get_LevelHigh(48), 0u);
}

struct BinAccessor {
  const char* name;
  std::function<void(H&, uint16_t)> call;
};

// The setters write 7, which no field in the table holds, so a stray write shows. In the record's
// layout, low bin 50 would be high bin 0 at offset 204.
const BinAccessor kBinAccessors[] = {
    {"get_LevelLow", [](H& h, uint16_t bin) { (void)h.get_LevelLow(bin); }},
    {"get_LevelHigh", [](H& h, uint16_t bin) { (void)h.get_LevelHigh(bin); }},
    {"set_LevelLow", [](H& h, uint16_t bin) { h.set_LevelLow(bin, 7); }},
    {"set_LevelHigh", [](H& h, uint16_t bin) { h.set_LevelHigh(bin, 7); }},
};

class CanLevelHistBadBin : public ::testing::TestWithParam<uint16_t> {};

TEST_P(CanLevelHistBadBin, EveryAccessorThrowsTheSameTextAndChangesNothing) {
  const auto fields = histogramFields();
  H histogram = converted(imageOf(kRecordSize, 0x00, fields));
  for (const auto& accessor : kBinAccessors) {
    EXPECT_TRUE(throwsCharPointer([&] { accessor.call(histogram, GetParam()); },
                                  "IndexOutOfBoundException"))
        << accessor.name;
    // A thrown char* also matches a const char* handler, so the same error passes both checks. The
    // accessor is called again because each helper tests one handler type.
    EXPECT_TRUE(throwsConstCharPointer([&] { accessor.call(histogram, GetParam()); },
                                       "IndexOutOfBoundException"))
        << accessor.name;
  }
  expectFields(histogram, fields);
}

INSTANTIATE_TEST_SUITE_P(FirstBeyondAndLargest, CanLevelHistBadBin,
                         ::testing::Values(uint16_t{50}, uint16_t{51}, uint16_t{65535}));

}  // namespace
