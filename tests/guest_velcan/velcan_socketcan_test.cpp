// velcan --driver socketcan: each command against a peer we did not write. The driver maps
// vcan0, vcan1, vcan2 and vcan3 to VIRTUAL_DEVICE_1_CH1, VIRTUAL_DEVICE_1_CH2,
// VIRTUAL_DEVICE_2_CH1 and VIRTUAL_DEVICE_2_CH2 by default.
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "guest_peers.h"

namespace {

using guest::ChildProcess;
using Stream = guest::ChildProcess::Stream;

// The driver option goes before the command: {"list"} becomes the program path, --driver,
// socketcan, list.
std::vector<std::string> Velcan(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {VELCAN_PATH, "--driver", "socketcan"});
  return arguments;
}

// A candump -L on the interface that has bound when this returns.
void StartCandump(std::unique_ptr<ChildProcess>& candump, const std::string& interface,
                  int frames) {
  // Counted before candump starts. Counted afterwards, it could already include candump's socket,
  // and the wait below would run into its time limit.
  const int before = guest::OpenReceivers(interface);
  // Handed back through a pointer because ChildProcess can be neither copied nor moved, and the
  // ASSERT macros need a function that returns void.
  candump = std::make_unique<ChildProcess>(
      std::vector<std::string>{"candump", "-L", "-n", std::to_string(frames), interface});
  ASSERT_EQ(candump->error(), "");
  ASSERT_NO_FATAL_FAILURE(guest::AwaitNewReceiver(interface, before));
}

// The frames of candump's lines, in order.
void ReadLoggedFrames(ChildProcess& candump, const std::string& interface, int frames,
                      std::vector<std::string>& logged) {
  // Appends to what the caller already holds; nothing is cleared.
  logged.reserve(logged.size() + static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    std::string line;
    ASSERT_NO_FATAL_FAILURE(candump.ReadLine(Stream::kOut, line));
    logged.push_back(guest::LoggedFrame(line, interface));
  }
}

// Four mapped interfaces, two to a device, make two devices. The line break at the start of each
// searched text ties the match to the beginning of a line.
TEST(VelcanOnSocketCan, ListShowsTheDevicesOfTheMappedInterfaces) {
  ChildProcess velcan(Velcan({"list"}));
  ASSERT_EQ(velcan.error(), "");
  std::string out;
  // Output is drained before Wait, since a program blocked on a full pipe would never exit.
  ASSERT_NO_FATAL_FAILURE(velcan.ReadToEnd(Stream::kOut, out));
  EXPECT_EQ(velcan.Wait(), 0) << out;
  // One line a device, on the first of its nets.
  EXPECT_NE(out.find("\nVIRTUAL_DEVICE_1_CH1  27      VIRTUAL_DEVICE_1  "), std::string::npos)
      << out;
  EXPECT_NE(out.find("\nVIRTUAL_DEVICE_2_CH1  30      VIRTUAL_DEVICE_2  "), std::string::npos)
      << out;
  EXPECT_NE(out.find("\n2 devices\n"), std::string::npos) << out;
}

TEST(VelcanOnSocketCan, SendIsReadBackByCandump) {
  const std::vector<std::string> frames = {"123#DEADBEEF", "1ABCDEF0#0102", "7FF#R", "000#"};
  std::unique_ptr<ChildProcess> candump;
  // candump is bound before velcan starts, so the first frame cannot be missed, and its frame
  // count makes it exit by itself after the fourth.
  ASSERT_NO_FATAL_FAILURE(StartCandump(candump, "vcan0", static_cast<int>(frames.size())));

  std::vector<std::string> arguments = {"send", "VIRTUAL_DEVICE_1_CH1"};
  arguments.insert(arguments.end(), frames.begin(), frames.end());
  ChildProcess velcan(Velcan(arguments));
  ASSERT_EQ(velcan.error(), "");
  std::string err;
  // Standard error is read to its end first, so a non-zero exit status is reported together with
  // velcan's own message.
  ASSERT_NO_FATAL_FAILURE(velcan.ReadToEnd(Stream::kErr, err));
  EXPECT_EQ(velcan.Wait(), 0) << err;

  std::vector<std::string> logged;
  ASSERT_NO_FATAL_FAILURE(
      ReadLoggedFrames(*candump, "vcan0", static_cast<int>(frames.size()), logged));
  // Comparing whole vectors checks order as well as content: each frame must come back in the
  // notation it was given in.
  EXPECT_EQ(logged, frames);
  EXPECT_EQ(candump->Wait(), 0);
}

TEST(VelcanOnSocketCan, DumpShowsWhatCansendSends) {
  ChildProcess velcan(Velcan({"dump", "-n", "3", "VIRTUAL_DEVICE_1_CH2"}));
  ASSERT_EQ(velcan.error(), "");
  std::string line;
  // Frames sent from this line on reach the dump.
  ASSERT_NO_FATAL_FAILURE(velcan.ReadLine(Stream::kErr, line));
  ASSERT_EQ(line, "velcan dump: listening on VIRTUAL_DEVICE_1_CH2");
  // Each cansend has exited before the next one starts, which fixes the order of the frames the
  // dump is expected to print.
  for (const char* frame : {"123#DEADBEEF", "1ABCDEF0#0102", "7FF#R"}) {
    ChildProcess cansend({"cansend", "vcan1", frame});
    ASSERT_EQ(cansend.error(), "");
    ASSERT_EQ(cansend.Wait(), 0) << frame;
  }

  std::string out;
  // This returns because the dump ends by itself after three frames; with fewer it would stall and
  // fail.
  ASSERT_NO_FATAL_FAILURE(velcan.ReadToEnd(Stream::kOut, out));
  EXPECT_EQ(out,
            "  VIRTUAL_DEVICE_1_CH2  123   [4]  DE AD BE EF\n"
            "  VIRTUAL_DEVICE_1_CH2  1ABCDEF0   [2]  01 02\n"
            "  VIRTUAL_DEVICE_1_CH2  7FF   [0]  remote request\n");
  // The second line on standard error, after the listening line read above; the summary also
  // confirms that no frame was lost.
  ASSERT_NO_FATAL_FAILURE(velcan.ReadLine(Stream::kErr, line));
  EXPECT_EQ(line, "velcan dump: 3 frames, 0 lost");
  EXPECT_EQ(velcan.Wait(), 0);
}

TEST(VelcanOnSocketCan, GenFramesAreReadBackByCandump) {
  constexpr int kFrames = 20;
  std::unique_ptr<ChildProcess> candump;
  ASSERT_NO_FATAL_FAILURE(StartCandump(candump, "vcan2", kFrames));

  // The frame count comes from kFrames here and for candump, but the summary checked below spells
  // out 20, so a change to the constant must reach that text too.
  ChildProcess velcan(Velcan({"gen", "-n", std::to_string(kFrames), "-r", "0", "-I", "i", "-e",
                              "-D", "0102", "VIRTUAL_DEVICE_2_CH1"}));
  ASSERT_EQ(velcan.error(), "");
  std::string out;
  ASSERT_NO_FATAL_FAILURE(velcan.ReadToEnd(Stream::kOut, out));
  EXPECT_EQ(velcan.Wait(), 0) << out;
  // Searching backwards from position 0 can only match at the start, so this tests a prefix and
  // leaves the rest of the summary open.
  EXPECT_EQ(out.rfind("velcan gen: 20 frames, 0 errors, ", 0), 0u) << out;

  std::vector<std::string> logged;
  ASSERT_NO_FATAL_FAILURE(ReadLoggedFrames(*candump, "vcan2", kFrames, logged));
  std::vector<std::string> expected;
  expected.reserve(kFrames);
  // Counting extended identifiers from 0, every frame with the fixed data.
  for (int id = 0; id < kFrames; ++id) {
    char text[32];
    // Extended identifiers are logged with eight hexadecimal digits, so the last one, 19, is
    // expected as 00000013#0102. With fewer digits the text would denote a standard frame.
    std::snprintf(text, sizeof text, "%08X#0102", id);
    expected.push_back(text);
  }
  EXPECT_EQ(logged, expected);
}

TEST(VelcanOnSocketCan, StatsReportsAnIdleNet) {
  // A single report is requested, so the program ends by itself and its output can be read to the
  // end.
  ChildProcess velcan(Velcan({"stats", "-i", "200", "-n", "1", "VIRTUAL_DEVICE_2_CH2"}));
  ASSERT_EQ(velcan.error(), "");
  std::string out;
  ASSERT_NO_FATAL_FAILURE(velcan.ReadToEnd(Stream::kOut, out));
  EXPECT_EQ(velcan.Wait(), 0) << out;
  // Nothing is sent on vcan3 meanwhile: no load and no frames, plain and filtered.
  EXPECT_EQ(out.rfind("VIRTUAL_DEVICE_2_CH2\nstatus    ", 0), 0u) << out;
  // The search stops before the length of the interval, so the test does not depend on the
  // measured time.
  EXPECT_NE(out.find("\nbus load  0.00 % over interval "), std::string::npos) << out;
  EXPECT_NE(out.find("\nfiltered  0.00 % over interval "), std::string::npos) << out;
  EXPECT_NE(out.find("standard 0 frames, 0 data bytes; extended 0 frames, 0 data bytes"),
            std::string::npos)
      << out;
}

}  // namespace
