#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velcan {

// Bad command-line input. The tool answers it with the subcommand's usage line and exit status 2,
// before any driver call where it can.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Something the tool could not do (exit status 1). The message says what was being done.
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A driver operation that returned a status other than CAN_SUCCESS. The message carries what was
// being done and the status's name and number, e.g. "reading on net27: CAN_RX_TIMEOUT (-1)".
class OperationFailure : public ToolError {
 public:
  OperationFailure(std::string_view doing, int32_t status);
  int32_t status() const { return m_status; }

 private:
  int32_t m_status;
};

// Throws OperationFailure unless status is CAN_SUCCESS.
void check(int32_t status, std::string_view doing);

}  // namespace velcan
