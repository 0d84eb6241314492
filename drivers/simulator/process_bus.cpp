#include "process_bus.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "bus_memory.h"
#include "kit/status.h"

namespace Vel::Sim {

namespace {

std::atomic<BusMemory*> attached{nullptr};
std::atomic<bool> running{false};
std::mutex attachMutex;
std::string attachedName;

bool pacingRequested() {
  const char* pacing = std::getenv("VELSIM_PACING");
  return pacing != nullptr && std::strcmp(pacing, "1") == 0;
}

std::string_view instanceName() {
  const char* instance = std::getenv("VELSIM_INSTANCE");
  return instance == nullptr || *instance == '\0' ? kDefaultInstance : instance;
}

}  // namespace

int32_t processBus(BusMemory*& bus, bool* createdNow) {
  if (createdNow != nullptr) {
    *createdNow = false;
  }
  bus = attached.load(std::memory_order_acquire);
  if (bus != nullptr) {
    return CAN_SUCCESS;
  }
  const std::lock_guard<std::mutex> guard(attachMutex);
  bus = attached.load(std::memory_order_acquire);
  if (bus != nullptr) {
    return CAN_SUCCESS;
  }
  const std::optional<std::string> name = busNameFor(instanceName());
  if (!name) {
    return CAN_NO_SHARED_MEMORY;
  }
  Attachment attachment;
  const int32_t status = attachBus(*name, pacingRequested(), attachment);
  if (status != CAN_SUCCESS) {
    return status;
  }
  attachedName = *name;
  bus = attachment.bus;
  running.store(true, std::memory_order_release);
  attached.store(bus, std::memory_order_release);
  if (createdNow != nullptr) {
    *createdNow = attachment.created;
  }
  return CAN_SUCCESS;
}

std::string processBusName() {
  const std::lock_guard<std::mutex> guard(attachMutex);
  return attachedName;
}

bool apiRunning() { return running.load(std::memory_order_acquire); }

void setApiRunning(bool value) { running.store(value, std::memory_order_release); }

}  // namespace Vel::Sim
