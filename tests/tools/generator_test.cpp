#include "core/frame_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"

namespace velcan {
namespace {

// The bytes a classic frame can have.
std::array<uint8_t, 8> classicBytes(const Frame& frame) {
  std::array<uint8_t, 8> bytes{};
  std::copy_n(frame.data.begin(), bytes.size(), bytes.begin());
  return bytes;
}

TEST(Generator, CountsIdentifiersUpAndWrapsAtTheirWidth) {
  GeneratorSettings settings;
  setIdPattern(settings, "i");
  FrameGenerator standard(settings);
  for (uint32_t expected = 0; expected <= 0x7FF; ++expected) {
    ASSERT_EQ(standard.next().id, expected);
  }
  EXPECT_EQ(standard.next().id, 0U);

  settings.extended = true;
  FrameGenerator extended(settings);
  const Frame first = extended.next();
  EXPECT_TRUE(first.extended);
  EXPECT_EQ(first.id, 0U);
}

TEST(Generator, KeepsAFixedIdentifierWithTheWidthItWasWrittenIn) {
  GeneratorSettings settings;
  setIdPattern(settings, "00000123");
  FrameGenerator generator(settings);
  const Frame frame = generator.next();
  EXPECT_EQ(frame.id, 0x123U);
  EXPECT_TRUE(frame.extended);
  EXPECT_THROW(setIdPattern(settings, "800"), ArgumentError);
  EXPECT_THROW(setIdPattern(settings, "12"), ArgumentError);
}

TEST(Generator, CountsDataUpLeastSignificantByteFirst) {
  GeneratorSettings settings;
  setDataPattern(settings, "i");
  setLengthPattern(settings, "2");
  FrameGenerator generator(settings);
  for (int i = 0; i < 256; ++i) {
    generator.next();
  }
  const Frame frame = generator.next();
  EXPECT_EQ(frame.len, 2);
  EXPECT_EQ(frame.data[0], 0x00);
  EXPECT_EQ(frame.data[1], 0x01);
  EXPECT_EQ(frame.data[2], 0x00);
}

TEST(Generator, CountingDataHaveAtLeastOneByteAsInCangen) {
  GeneratorSettings fixedEmpty;
  setDataPattern(fixedEmpty, "i");
  setLengthPattern(fixedEmpty, "0");
  FrameGenerator empty(fixedEmpty);
  for (uint8_t i = 0; i < 3; ++i) {
    const Frame frame = empty.next();
    EXPECT_EQ(frame.len, 1);
    EXPECT_EQ(frame.data[0], i);
  }
  GeneratorSettings counting;
  setDataPattern(counting, "i");
  setLengthPattern(counting, "i");
  FrameGenerator lengths(counting);
  std::vector<int> got(10);
  for (int& len : got) {
    len = lengths.next().len;
  }
  EXPECT_EQ(got, (std::vector<int>{1, 1, 2, 3, 4, 5, 6, 7, 8, 1}));
  // Random data keep a length of 0, and so do remote frames of counting data.
  GeneratorSettings random;
  setLengthPattern(random, "0");
  EXPECT_EQ(FrameGenerator(random).next().len, 0);
  counting.remote = true;
  setLengthPattern(counting, "0");
  EXPECT_EQ(FrameGenerator(counting).next().len, 0);
}

TEST(Generator, FixedDataBringItsOwnLength) {
  GeneratorSettings settings;
  setDataPattern(settings, "11.22.33");
  FrameGenerator generator(settings);
  const Frame frame = generator.next();
  EXPECT_EQ(frame.len, 3);
  EXPECT_EQ(frame.data[0], 0x11);
  EXPECT_EQ(frame.data[2], 0x33);
  EXPECT_EQ(frame.data[3], 0x00);
  EXPECT_THROW(setLengthPattern(settings, "9"), ArgumentError);
}

TEST(Generator, FixedDataWithALengthAreItsLeadingBytesThenZeros) {
  GeneratorSettings settings;
  setDataPattern(settings, "11223344DEADBEEF");
  setLengthPattern(settings, "8");  // cangen's own example: -D 11223344DEADBEEF -L 8
  EXPECT_EQ(FrameGenerator(settings).next().payload().size(), 8U);
  EXPECT_EQ(classicBytes(FrameGenerator(settings).next()),
            (std::array<uint8_t, 8>{0x11, 0x22, 0x33, 0x44, 0xDE, 0xAD, 0xBE, 0xEF}));

  setLengthPattern(settings, "3");
  const Frame shorter = FrameGenerator(settings).next();
  EXPECT_EQ(shorter.len, 3);
  EXPECT_EQ(classicBytes(shorter), (std::array<uint8_t, 8>{0x11, 0x22, 0x33, 0, 0, 0, 0, 0}));

  GeneratorSettings few;
  setDataPattern(few, "AB");
  setLengthPattern(few, "i");
  FrameGenerator generator(few);
  for (uint8_t len = 0; len <= 8; ++len) {
    const Frame frame = generator.next();
    ASSERT_EQ(frame.len, len);
    const std::array<uint8_t, 8> expected{
        static_cast<uint8_t>(len > 0 ? 0xAB : 0), 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(classicBytes(frame), expected) << int{len};
  }
}

TEST(Generator, CountsLengthsUpFromZeroToEightAndAgain) {
  GeneratorSettings settings;
  setLengthPattern(settings, "i");
  FrameGenerator generator(settings);
  std::vector<int> lengths(11);
  for (int& length : lengths) {
    length = generator.next().len;
  }
  EXPECT_EQ(lengths, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1}));
}

TEST(Generator, MixesKindsAtRandomButKeepsAFixedIdentifiersWidth) {
  GeneratorSettings settings;
  settings.mix = true;
  FrameGenerator generator(settings);
  std::set<std::pair<bool, bool>> kinds;
  for (int i = 0; i < 200; ++i) {
    const Frame frame = generator.next();
    ASSERT_LE(frame.id, frame.extended ? Frame::kMaxExtendedId : Frame::kMaxStandardId);
    kinds.insert({frame.extended, frame.remote});
  }
  EXPECT_EQ(kinds.size(), 4U) << "standard and extended, data and remote";

  setIdPattern(settings, "123");
  FrameGenerator fixed(settings);
  std::set<bool> remote;
  for (int i = 0; i < 100; ++i) {
    const Frame frame = fixed.next();
    ASSERT_FALSE(frame.extended);
    ASSERT_EQ(frame.id, 0x123U);
    remote.insert(frame.remote);
  }
  EXPECT_EQ(remote.size(), 2U);
}

TEST(Generator, RandomValuesStayInRangeAndRepeatWithTheSeed) {
  GeneratorSettings settings;
  settings.extended = true;
  setLengthPattern(settings, "r");
  FrameGenerator a(settings);
  FrameGenerator b(settings);
  std::set<uint8_t> lengths;
  for (int i = 0; i < 500; ++i) {
    const Frame frame = a.next();
    ASSERT_EQ(frame, b.next());
    ASSERT_LE(frame.id, Frame::kMaxExtendedId);
    ASSERT_LE(frame.len, Frame::kMaxData);
    lengths.insert(frame.len);
  }
  EXPECT_EQ(lengths.size(), 9U);  // every length from 0 to 8 comes up

  settings.seed = 2;
  FrameGenerator other(settings);
  FrameGenerator again(GeneratorSettings{
      settings.idPattern, 0, true, Pattern::Random, 8, Pattern::Random, {}, false, 1});
  EXPECT_NE(other.next(), again.next());
}

TEST(Generator, RemoteFramesCarryALengthButNoData) {
  GeneratorSettings settings;
  settings.remote = true;
  setLengthPattern(settings, "4");
  FrameGenerator generator(settings);
  const Frame frame = generator.next();
  EXPECT_TRUE(frame.remote);
  EXPECT_EQ(frame.len, 4);
  EXPECT_TRUE(frame.payload().empty());
}

// FD frames as cangen -f makes them: lengths among the FD lengths only, BRS on every frame with
// -b, no remote frames even when mixing.
TEST(Generator, CountsFdLengthsThroughTheSixteenFdLengths) {
  GeneratorSettings settings;
  settings.fd = true;
  settings.brs = true;
  setLengthPattern(settings, "i");
  setDataPattern(settings, "i");
  FrameGenerator generator(settings);
  std::vector<int> lengths;
  for (int i = 0; i < 18; ++i) {
    const Frame frame = generator.next();
    EXPECT_TRUE(frame.fd);
    EXPECT_TRUE(frame.brs);
    EXPECT_FALSE(frame.remote);
    lengths.push_back(frame.len);
    for (std::size_t k = 8; k < frame.len; ++k) {
      ASSERT_EQ(frame.data[k], 0) << "the counter has 8 bytes";
    }
  }
  // The counting data make the length 0 one of 1, as in classic frames.
  EXPECT_EQ(lengths,
            (std::vector<int>{1, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64, 1, 1}));
}

TEST(Generator, DrawsEveryFdLengthAndOnlyThoseAndNeverARemoteFrame) {
  GeneratorSettings settings;
  settings.fd = true;
  settings.mix = true;
  setLengthPattern(settings, "r");
  FrameGenerator generator(settings);
  std::set<int> lengths;
  std::set<bool> extended;
  for (int i = 0; i < 1000; ++i) {
    const Frame frame = generator.next();
    ASSERT_TRUE(isFdLength(frame.len)) << int{frame.len};
    ASSERT_FALSE(frame.remote);
    ASSERT_FALSE(frame.brs);
    lengths.insert(frame.len);
    extended.insert(frame.extended);
  }
  EXPECT_EQ(lengths.size(), kFdLengths.size());
  EXPECT_EQ(extended.size(), 2U);
}

TEST(Generator, TakesFdLengthsAndPadsFixedFdDataToTheNextOne) {
  GeneratorSettings settings;
  settings.fd = true;
  setLengthPattern(settings, "64");
  EXPECT_EQ(settings.fixedLength, 64);
  EXPECT_THROW(setLengthPattern(settings, "9"), ArgumentError);
  EXPECT_THROW(setLengthPattern(settings, "65"), ArgumentError);

  GeneratorSettings data;
  data.fd = true;
  setDataPattern(data, "112233445566778899");  // 9 bytes: an FD frame of 12
  const Frame frame = FrameGenerator(data).next();
  EXPECT_EQ(frame.len, 12);
  EXPECT_EQ(frame.data[8], 0x99);
  EXPECT_EQ(frame.data[9], 0x00);
  EXPECT_THROW(setDataPattern(data, std::string(130, 'A')), ArgumentError);  // 65 bytes

  GeneratorSettings classic;
  EXPECT_THROW(setDataPattern(classic, "112233445566778899"), ArgumentError);
}

TEST(Generator, RefusesRemoteFdFramesAndBrsWithoutFd) {
  GeneratorSettings remote;
  remote.fd = true;
  remote.remote = true;
  EXPECT_THROW(checkGenerator(remote), ArgumentError);
  GeneratorSettings brs;
  brs.brs = true;
  EXPECT_THROW(checkGenerator(brs), ArgumentError);
  brs.fd = true;
  EXPECT_NO_THROW(checkGenerator(brs));
}

}  // namespace
}  // namespace velcan
