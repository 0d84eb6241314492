#pragma once

#include <cstddef>
#include <string>

namespace Vel::TestSupport {

// One argument as a Windows command line carries it, which the C runtime of the program it
// starts splits back into the same argument: quotes around it when it has a blank or a quote,
// backslashes doubled only where a quote follows them.
inline std::string quotedArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
    return argument;
  }
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  return out + "\"";
}

}  // namespace Vel::TestSupport
