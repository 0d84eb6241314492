#pragma once

#include <cstdint>

#include <vel/VelAPI_Interface.h>

// How the cross-process benchmark talks to its peer process. Commands and answers are single
// bytes on the peer's standard input and output; the frames themselves travel on the simulator.
namespace VelBench::Peer {

// The net both processes open, apart from the in-process benchmarks' net.
inline constexpr auto kNet = Vel::VelAPI_Interface::VelAPI_InterfaceTypes::VIRTUAL_DEVICE_2_CH1;

// A frame with this identifier ends the peer's echo or sink mode and sends it back to listening
// on the pipe. Benchmark frames keep their identifiers below it.
inline constexpr uint32_t kControlId = 0x7FF;

// Peer process command line: <program> --velbench-peer.
inline constexpr const char* kPeerFlag = "--velbench-peer";

// The peer serves commands until its standard input ends.
enum Command : char {
  kPing = 'p',    // answer one byte at once
  kEcho = 'e',    // answer kEcho, then send back every frame that arrives until the control frame
  kSink = 's',    // answer kSink, then read frames and grant credits until the control frame
  kSinkFd = 'd',  // the same in FD mode, reading FD records; FD mode off again at the end
};

enum Answer : char {
  kReady = 'r',     // the peer has its channel open
  kFailed = 'f',    // the peer could not open its channel; it exits
  kModeDone = 'k',  // the control frame ended echo mode
};

// In sink mode the answer pipe carries uint32_t credits: each grants the sender room for that
// many further frames, sent once the peer has read at least kCreditFrames. The control frame
// is answered with kEndOfCredits and then SinkTotals.
inline constexpr uint32_t kCreditFrames = 64;
inline constexpr uint32_t kEndOfCredits = UINT32_MAX;

struct SinkTotals {
  uint64_t frames;      // frames read, the control frame not counted
  uint64_t lost;        // sum of msgLost over the frames read
  uint64_t outOfOrder;  // frames whose identifier was not the next of the sequence
};

// Identifier of the n-th frame of a sink run: counting up, wrapping below kControlId.
inline constexpr uint32_t sequenceId(uint64_t n) { return static_cast<uint32_t>(n % kControlId); }

}  // namespace VelBench::Peer
