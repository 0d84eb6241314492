#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "recording_fixture.h"

namespace ChannelConfigTest {

using namespace Vel::VelAPI_Interface;
using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

// One expected argument as bits; none stands for the address of a record local to the
// operation, which the test cannot know and expects only to be non-null.
using ExpectedArg = std::optional<uint64_t>;
inline constexpr std::nullopt_t kLocalAddress = std::nullopt;

inline uint64_t bitsOf(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// An operation, the one export it must call and the argument bits the driver must see.
struct DriverCall {
  std::string label;
  std::function<eErrorCodesCanChannel(CCanChannel&)> operation;
  std::string exportName;
  std::vector<ExpectedArg> args;
};

class DriverCallTest : public VelRec::RecordingDriverTest {
 protected:
  static uint64_t handleBits() { return bitsOf(kHandle); }

  // Each case makes exactly its one call and returns the driver's status unchanged; the
  // statuses are values no enumerator names and differ from case to case.
  static void expectDriverCalls(CCanChannel& channel, const std::vector<DriverCall>& cases) {
    int32_t status = 4242;
    for (const DriverCall& expected : cases) {
      SCOPED_TRACE(expected.label);
      driver().reset();
      ++status;
      driver().script(expected.exportName, VelRec::Answer{status, {}});

      EXPECT_EQ(expected.operation(channel), status);

      const std::vector<VelRec::Call> calls = driver().calls();
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].name, expected.exportName);
      ASSERT_EQ(calls[0].args.size(), expected.args.size());
      for (std::size_t i = 0; i < expected.args.size(); ++i) {
        if (expected.args[i]) {
          EXPECT_EQ(calls[0].args[i], *expected.args[i]) << "argument " << i;
        } else {
          EXPECT_NE(calls[0].args[i], 0u) << "argument " << i << " should be a local's address";
        }
      }
    }
  }
};

}  // namespace ChannelConfigTest
