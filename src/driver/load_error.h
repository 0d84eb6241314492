#pragma once

#include <string>

// Why the last failed driver load of this process failed, kept for LastLoadError: the loader's
// result codes say only "not loadable" or "export missing", which leaves a user guessing.
namespace Vel::Driver {

// Both take a lock of their own, never the loader's, so reading the reason does not wait
// for a load in progress.
void setLoadError(std::string reason) noexcept;
std::string loadError();

}  // namespace Vel::Driver
