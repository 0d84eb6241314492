#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <vel/VelAPI_Interface.h>

namespace VelBench {

using Vel::VelAPI_Interface::VelAPI_InterfaceTypes::CCMSG;
using Vel::VelAPI_Interface::VelAPI_InterfaceTypes::CCMSGFD;

// Frames that look like ordinary traffic: standard identifiers, eight data bytes that differ
// from frame to frame, so no path can shortcut a run of equal frames.
inline std::vector<CCMSG> makeFrames(std::size_t count) {
  std::vector<CCMSG> frames(count);
  for (std::size_t i = 0; i < count; ++i) {
    frames[i].set_Id(static_cast<uint32_t>(0x100 + i % 0x600));
    frames[i].set_Len(8);
    for (uint16_t k = 0; k < 8; ++k) {
      frames[i].set_Data(k, static_cast<uint8_t>(i * 8 + k));
    }
  }
  return frames;
}

// The largest FD frames, 64 bytes with the bit-rate switch, with standard identifiers and data
// that differ from frame to frame.
inline constexpr uint32_t kFdFrameBytes = 64;
inline std::vector<CCMSGFD> makeFdFrames(std::size_t count) {
  std::vector<CCMSGFD> frames(count);
  for (std::size_t i = 0; i < count; ++i) {
    frames[i].set_Id(static_cast<uint32_t>(0x100 + i % 0x600));
    frames[i].set_Len(kFdFrameBytes);
    frames[i].set_Fd(1);
    frames[i].set_Brs(1);
    for (uint16_t k = 0; k < kFdFrameBytes; ++k) {
      frames[i].set_Data(k, static_cast<uint8_t>(i * 8 + k));
    }
  }
  return frames;
}

// The same frames as a program without the library keeps them: plain values.
struct PlainFrame {
  uint32_t id;
  uint8_t len;
  uint8_t extended;
  uint8_t remote;
  uint8_t data[8];
};

inline std::vector<PlainFrame> plainFramesOf(const std::vector<CCMSG>& frames) {
  std::vector<PlainFrame> plain(frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    plain[i].id = frames[i].get_Id();
    plain[i].len = frames[i].get_Len();
    plain[i].extended = frames[i].get_Extended();
    plain[i].remote = frames[i].get_Remote();
    for (uint16_t k = 0; k < 8; ++k) {
      plain[i].data[k] = frames[i].get_Data(k);
    }
  }
  return plain;
}

// The largest batch any benchmark asks for.
inline constexpr std::size_t kMaxBatch = 4096;

}  // namespace VelBench
