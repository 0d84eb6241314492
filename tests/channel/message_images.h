#pragma once

// Byte images of driver records for the frame and K-Line tests: what the recording driver saw
// sent, and what it is scripted to deliver.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <vel/VelAPI_Interface.h>

#include "abi/st_canmsg.h"
#include "recorder.h"

namespace VelRec {

using Vel::VelAPI_Interface::VelAPI_InterfaceTypes::CCMSG;

// Record i of the records a send export read.
inline st_canmsg sentRecord(const Call& call, std::size_t i) {
  st_canmsg record{};
  EXPECT_GE(call.input.size(), (i + 1) * sizeof(st_canmsg)) << call.name;
  if (call.input.size() >= (i + 1) * sizeof(st_canmsg)) {
    std::memcpy(&record, call.input.data() + i * sizeof(st_canmsg), sizeof(st_canmsg));
  }
  return record;
}

// Records laid back to back, as the driver writes them into the buffer.
inline Output recordsOutput(int parameter, const std::vector<st_canmsg>& records) {
  Output output{parameter, std::vector<uint8_t>(records.size() * sizeof(st_canmsg))};
  if (!records.empty()) std::memcpy(output.bytes.data(), records.data(), output.bytes.size());
  return output;
}

// A record with every field set to a value derived from `seed`, none of them 0.
inline st_canmsg filledRecord(uint8_t seed) {
  st_canmsg record{};
  record.id = 0x10000000u + seed * 0x01010101u;
  record.len = static_cast<uint8_t>(seed + 1);
  record.msgLost = static_cast<uint8_t>(seed + 2);
  record.extended = static_cast<uint8_t>(seed + 3);
  record.remote = static_cast<uint8_t>(seed + 4);
  for (uint8_t k = 0; k < 8; ++k) record.data[k] = static_cast<uint8_t>(0xA0 + seed * 8 + k);
  record.tstamp = 0xCAFE0000u + seed;
  return record;
}

// A message with every property set to a value derived from `seed`, none of them 0.
inline CCMSG filledMessage(uint8_t seed) {
  CCMSG message;
  message.set_Id(0x1ABC0000u + seed);
  message.set_Len(static_cast<uint8_t>(3 + seed));
  message.set_MsgLost(static_cast<uint8_t>(0x40 + seed));
  message.set_Extended(static_cast<uint8_t>(1 + seed));
  message.set_Remote(static_cast<uint8_t>(2 + seed));
  for (uint16_t k = 0; k < 8; ++k) message.set_Data(k, static_cast<uint8_t>(0x50 + seed * 8 + k));
  message.set_Tstamp(0x7000u + seed);
  return message;
}

// The record a message is sent as: everything but MsgLost and Tstamp, which stay 0.
inline void expectSentAs(const st_canmsg& record, const CCMSG& message) {
  EXPECT_EQ(record.id, message.get_Id());
  EXPECT_EQ(record.len, message.get_Len());
  EXPECT_EQ(record.msgLost, 0);
  EXPECT_EQ(record.extended, message.get_Extended());
  EXPECT_EQ(record.remote, message.get_Remote());
  for (uint16_t k = 0; k < 8; ++k) EXPECT_EQ(record.data[k], message.get_Data(k)) << "byte " << k;
  EXPECT_EQ(record.tstamp, 0u);
}

// A message received from a record: everything but the time stamp, which keeps `tstamp`.
inline void expectReceivedAs(const CCMSG& message, const st_canmsg& record, uint32_t tstamp) {
  EXPECT_EQ(message.get_Id(), record.id);
  EXPECT_EQ(message.get_Len(), record.len);
  EXPECT_EQ(message.get_MsgLost(), record.msgLost);
  EXPECT_EQ(message.get_Extended(), record.extended);
  EXPECT_EQ(message.get_Remote(), record.remote);
  for (uint16_t k = 0; k < 8; ++k) EXPECT_EQ(message.get_Data(k), record.data[k]) << "byte " << k;
  EXPECT_EQ(message.get_Tstamp(), tstamp);
}

inline void expectSameMessage(const CCMSG& actual, const CCMSG& expected) {
  EXPECT_EQ(actual.get_Id(), expected.get_Id());
  EXPECT_EQ(actual.get_Len(), expected.get_Len());
  EXPECT_EQ(actual.get_MsgLost(), expected.get_MsgLost());
  EXPECT_EQ(actual.get_Extended(), expected.get_Extended());
  EXPECT_EQ(actual.get_Remote(), expected.get_Remote());
  for (uint16_t k = 0; k < 8; ++k) EXPECT_EQ(actual.get_Data(k), expected.get_Data(k)) << k;
  EXPECT_EQ(actual.get_Tstamp(), expected.get_Tstamp());
}

inline uint64_t bitsOf(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

}  // namespace VelRec
