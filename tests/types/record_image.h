#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace Vel::Types::Testing {

// A driver record built byte by byte at the offsets the driver uses, independent of how the
// struct declares them, and then copied into the struct.
class RecordImage {
 public:
  RecordImage(std::size_t size, uint8_t fill) : m_bytes(size, fill) {}

  void putLittleEndian(std::size_t offset, std::size_t width, uint64_t value) {
    checkRange(offset, width);
    for (std::size_t k = 0; k < width; ++k) {
      m_bytes[offset + k] = static_cast<uint8_t>(value >> (8 * k));
    }
  }

  void putDouble(std::size_t offset, double value) {
    putLittleEndian(offset, sizeof value, std::bit_cast<uint64_t>(value));
  }

  void fill(std::size_t offset, std::size_t width, uint8_t byte) {
    checkRange(offset, width);
    std::memset(m_bytes.data() + offset, byte, width);
  }

  template <class Record>
  Record as() const {
    if (sizeof(Record) != m_bytes.size()) {
      throw std::length_error("image size differs from the record's");
    }
    Record record;
    std::memcpy(&record, m_bytes.data(), sizeof record);
    return record;
  }

  // Compares a record's bytes with the image, naming the first offset that differs.
  template <class Record>
  ::testing::AssertionResult matches(const Record& record) const {
    if (sizeof(Record) != m_bytes.size()) {
      return ::testing::AssertionFailure() << "image size differs from the record's";
    }
    uint8_t actual[sizeof(Record)];
    std::memcpy(actual, &record, sizeof record);
    for (std::size_t i = 0; i < sizeof(Record); ++i) {
      if (actual[i] != m_bytes[i]) {
        return ::testing::AssertionFailure() << "byte at offset " << i << " is " << int{actual[i]}
                                             << ", expected " << int{m_bytes[i]};
      }
    }
    return ::testing::AssertionSuccess();
  }

 private:
  void checkRange(std::size_t offset, std::size_t width) const {
    if (offset > m_bytes.size() || width > m_bytes.size() - offset) {
      throw std::out_of_range("write beyond the end of the image");
    }
  }

  std::vector<uint8_t> m_bytes;
};

}  // namespace Vel::Types::Testing
