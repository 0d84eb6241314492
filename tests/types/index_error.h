#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Vel::Types::Testing {

// Runs `call` and checks that it throws a pointer to mutable chars with exactly `text`. The
// handler is `char*`, so a `const char*` object would not be caught here and the check fails.
template <class Call>
::testing::AssertionResult throwsCharPointer(Call&& call, const char* text) {
  try {
    call();
  } catch (char* thrown) {
    if (thrown != nullptr && std::strcmp(thrown, text) == 0) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "threw \"" << (thrown ? thrown : "(null)") << "\", expected \"" << text << "\"";
  } catch (...) {
    return ::testing::AssertionFailure() << "threw something other than char*";
  }
  return ::testing::AssertionFailure() << "did not throw";
}

// The same error must reach an application that catches `const char*`.
template <class Call>
::testing::AssertionResult throwsConstCharPointer(Call&& call, const char* text) {
  try {
    call();
  } catch (const char* thrown) {
    if (thrown != nullptr && std::strcmp(thrown, text) == 0) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "threw \"" << (thrown ? thrown : "(null)") << "\"";
  } catch (...) {
    return ::testing::AssertionFailure() << "threw something other than const char*";
  }
  return ::testing::AssertionFailure() << "did not throw";
}

}  // namespace Vel::Types::Testing
