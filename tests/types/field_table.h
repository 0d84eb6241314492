#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "record_image.h"

namespace Vel::Types::Testing {

// One record field and the property it feeds: the test writes `value` little-endian at
// `offset` and expects `read` to return it. Doubles are compared by their bit pattern.
template <class Object>
struct Field {
  const char* property;
  std::size_t offset;
  std::size_t width;
  uint64_t value;
  std::function<uint64_t(const Object&)> read;
};

struct ByteRange {
  std::size_t offset;
  std::size_t width;
};

inline uint64_t bitsOf(double value) { return std::bit_cast<uint64_t>(value); }

// The fields over a background of `fill`: only the bytes no field covers show the fill.
template <class Object>
RecordImage imageOf(std::size_t size, uint8_t fill, const std::vector<Field<Object>>& fields) {
  RecordImage image(size, fill);
  for (const auto& field : fields) {
    image.putLittleEndian(field.offset, field.width, field.value);
  }
  return image;
}

template <class Object>
void expectFields(const Object& object, const std::vector<Field<Object>>& fields) {
  for (const auto& field : fields) {
    EXPECT_EQ(field.read(object), field.value)
        << field.property << " (offset " << field.offset << ")";
  }
}

// Keeps a table honest: every byte of the record belongs to exactly one field or one range
// that the conversion must not read, so no field can be left out of the test.
template <class Object>
void expectTableCoversRecord(std::size_t size, const std::vector<Field<Object>>& fields,
                             const std::vector<ByteRange>& unread) {
  std::vector<int> owners(size, 0);
  auto claim = [&](std::size_t offset, std::size_t width) {
    ASSERT_LE(offset + width, size);
    for (std::size_t i = offset; i < offset + width; ++i) {
      ++owners[i];
    }
  };
  for (const auto& field : fields) {
    claim(field.offset, field.width);
  }
  for (const auto& range : unread) {
    claim(range.offset, range.width);
  }
  for (std::size_t i = 0; i < size; ++i) {
    EXPECT_EQ(owners[i], 1) << "byte at offset " << i;
  }
}

// Background fills for the bytes that must not be read: zero, all ones and a stray pattern.
inline constexpr uint8_t kUnreadFills[] = {0x00, 0xFF, 0x5A};

}  // namespace Vel::Types::Testing
