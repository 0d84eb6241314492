/*
 * Turns a nonzero driver status into an exception whose text joins the action to the status's
 * description.
 */
#include "errors.h"

#include "status_names.h"

namespace velcan {

OperationFailure::OperationFailure(std::string_view doing, int32_t status)
    : ToolError(std::string(doing) + ": " + describeStatus(status)), m_status(status) {}

void check(int32_t status, std::string_view doing) {
  if (status != 0) {
    throw OperationFailure(doing, status);
  }
}

}  // namespace velcan
