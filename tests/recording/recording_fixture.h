#pragma once

// A gtest fixture for channel tests on the recording driver: a fresh script and log per test,
// and helpers to open a channel with a known handle.

#include <gtest/gtest.h>

#include <vel/VelAPI_Interface.h>

#include "recorder_access.h"

namespace VelRec {

class RecordingDriverTest : public ::testing::Test {
 protected:
  // The handle the scripted canOpen hands out.
  static inline void* const kHandle = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5eed1234));

  void SetUp() override { driver().reset(); }
  void TearDown() override { driver().reset(); }

  static Recorder& driver() {
    static Recorder& instance = driverRecorder();
    return instance;
  }

  // Scripts the next canOpen to succeed with kHandle (parameter 8 is the handle's address).
  static void scriptOpen(int32_t status = 0) {
    driver().script("canOpen", Answer{status, {Output::of(8, kHandle)}});
  }

  // Opens `channel` on `net` without baud rate and forgets the calls this made.
  static void openOn(Vel::VelAPI_Interface::CCanChannel& channel,
                     Vel::VelAPI_Interface::VelAPI_InterfaceTypes::eNetNumbers net) {
    scriptOpen();
    ASSERT_EQ(channel.CanOpen(net, Vel::VelAPI_Interface::VelAPI_InterfaceTypes::ECHO_OFF, 100, 100,
                              "test"),
              0);
    resetLogKeepScript();
  }

  static void resetLogKeepScript() { driver().clearCalls(); }
};

}  // namespace VelRec
