#include "handles/handle_table.h"

#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "kit/status.h"

namespace Vel::SocketCan {

namespace {

constexpr unsigned kGenerationShift = 16;
constexpr uintptr_t kFieldMask = 0xFFFF;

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
                       slot.generation = static_cast<uint16_t>(slot.generation + 1);
                     }
                     t.lock.unlock();
                   });
    return created;
  }();
  return *instance;
}

struct Decoded {
  int slot = -1;
  uint16_t generation = 0;
};

Decoded decode(const void* value) {
  const auto bits = reinterpret_cast<uintptr_t>(value);
  const auto slotPlusOne = static_cast<uint16_t>(bits & kFieldMask);
  const auto generation = static_cast<uint16_t>(bits >> kGenerationShift & kFieldMask);
  if (bits >> kGenerationShift >> kGenerationShift != 0 || slotPlusOne == 0 ||
      slotPlusOne > kMaxHandles || generation == 0) {
    return {};
  }
  return {slotPlusOne - 1, generation};
}

}  // namespace

std::shared_ptr<Handle> findHandle(const void* value) {
  const Decoded decoded = decode(value);
  if (decoded.slot < 0) {
    return nullptr;
  }
  Table& t = table();
  const std::lock_guard<std::mutex> guard(t.lock);
  const Slot& slot = t.slots[static_cast<size_t>(decoded.slot)];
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
    slot.generation =
        static_cast<uint16_t>(slot.generation == UINT16_MAX ? 1 : slot.generation + 1);
    value = reinterpret_cast<void*>(uintptr_t{slot.generation} << kGenerationShift | (i + 1));
    handle->value = value;
    slot.handle = std::move(handle);
    slot.openOrder = ++t.opened;
    return CAN_SUCCESS;
  }
  return CAN_TOO_MANY_HANDLES;
}

std::shared_ptr<Handle> removeHandle(const void* value) {
  const Decoded decoded = decode(value);
  if (decoded.slot < 0) {
    return nullptr;
  }
  Table& t = table();
  const std::lock_guard<std::mutex> guard(t.lock);
  Slot& slot = t.slots[static_cast<size_t>(decoded.slot)];
  if (slot.generation != decoded.generation || slot.handle == nullptr) {
    return nullptr;
  }
  // A new generation at once, so that the value is invalid before the slot is reused.
  slot.generation = static_cast<uint16_t>(slot.generation == UINT16_MAX ? 1 : slot.generation + 1);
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
