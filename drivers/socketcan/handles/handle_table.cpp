#include "handles/handle_table.h"

#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "kit/handle_value.h"
#include "kit/status.h"

namespace Vel::SocketCan {

namespace {

struct Slot {
  uint16_t generation = 0;
  uint64_t openOrder = 0;
  std::shared_ptr<Handle> handle;
};

struct Table {
  std::mutex lock;
  std::array<Slot, kMaxHandles> slots;
  uint64_t opened = 0;
};

Table& table() {
  // Never destroyed: handles may still be looked up while the process ends.
  static Table* const instance = [] {
    auto* created = new Table;
    // Around fork the table is held, so that the child finds it whole; the child then forgets
    // the parent's handles (its copies of the sockets stay open until it exits, harmlessly).
    pthread_atfork([] { table().lock.lock(); }, [] { table().lock.unlock(); },
                   [] {
                     Table& t = table();
                     for (Slot& slot : t.slots) {
                       new (&slot.handle) std::shared_ptr<Handle>();  // the parent's references
                       slot.generation = Kit::nextGeneration(slot.generation);
                     }
                     t.lock.unlock();
                   });
    return created;
  }();
  return *instance;
}

}  // namespace

std::shared_ptr<Handle> findHandle(const void* value) {
  const Kit::HandleId decoded = Kit::handleIdOf(value, kMaxHandles);
  if (decoded.empty()) {
    return nullptr;
  }
  Table& t = table();
  const std::lock_guard<std::mutex> guard(t.lock);
  const Slot& slot = t.slots[static_cast<size_t>(decoded.slotIndex())];
  if (slot.generation != decoded.generation) {
    return nullptr;
  }
  return slot.handle;
}

int32_t addHandle(std::shared_ptr<Handle> handle, void*& value) {
  Table& t = table();
  const std::lock_guard<std::mutex> guard(t.lock);
  for (size_t i = 0; i < t.slots.size(); ++i) {
    Slot& slot = t.slots[i];
    if (slot.handle != nullptr) {
      continue;
    }
    slot.generation = Kit::nextGeneration(slot.generation);
    value = Kit::handleValue({static_cast<uint16_t>(i + 1), slot.generation});
    handle->value = value;
    slot.handle = std::move(handle);
    slot.openOrder = ++t.opened;
    return CAN_SUCCESS;
  }
  return CAN_TOO_MANY_HANDLES;
}

std::shared_ptr<Handle> removeHandle(const void* value) {
  const Kit::HandleId decoded = Kit::handleIdOf(value, kMaxHandles);
  if (decoded.empty()) {
    return nullptr;
  }
  Table& t = table();
  const std::lock_guard<std::mutex> guard(t.lock);
  Slot& slot = t.slots[static_cast<size_t>(decoded.slotIndex())];
  if (slot.generation != decoded.generation || slot.handle == nullptr) {
    return nullptr;
  }
  // A new generation at once, so that the value is invalid before the slot is reused.
  slot.generation = Kit::nextGeneration(slot.generation);
  return std::move(slot.handle);
}

std::vector<std::shared_ptr<Handle>> openHandles() {
  Table& t = table();
  std::vector<std::pair<uint64_t, std::shared_ptr<Handle>>> open;
  {
    const std::lock_guard<std::mutex> guard(t.lock);
    for (const Slot& slot : t.slots) {
      if (slot.handle != nullptr) {
        open.emplace_back(slot.openOrder, slot.handle);
      }
    }
  }
  std::sort(open.begin(), open.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::shared_ptr<Handle>> handles;
  handles.reserve(open.size());
  for (auto& entry : open) {
    handles.push_back(std::move(entry.second));
  }
  return handles;
}

void forgetDownAndUp(int netIndex) {
  for (const std::shared_ptr<Handle>& handle : openHandles()) {
    if (handle->netIndex == netIndex) {
      int error = 0;
      socklen_t length = sizeof error;
      getsockopt(handle->socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length);
    }
  }
}

}  // namespace Vel::SocketCan
