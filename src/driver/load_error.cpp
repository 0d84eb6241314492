#include "driver/load_error.h"

#include <mutex>
#include <utility>

namespace Vel::Driver {
namespace {

struct LoadErrorStore {
  std::mutex lock;
  std::string reason;
};

LoadErrorStore& store() {
  static LoadErrorStore instance;
  return instance;
}

}  // namespace

void setLoadError(std::string reason) noexcept {
  LoadErrorStore& kept = store();
  std::lock_guard guard(kept.lock);
  kept.reason.swap(reason);  // no allocation under the lock, and none that could throw here
}

std::string loadError() {
  LoadErrorStore& kept = store();
  std::lock_guard guard(kept.lock);
  return kept.reason;
}

}  // namespace Vel::Driver
