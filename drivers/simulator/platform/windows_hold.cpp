// A process's hold on an object and its marks, as Windows offers them: a mark is a named event
// beside the object that this process made and keeps open. A named object lasts while any
// process has it open, and Windows closes every handle of a process when it ends, however it
// ends, so the event exists exactly while its process lives (or releases it), and no reused
// process id can stand in for it. The event belongs to the process, not to the thread that made
// it, unlike a mutex, which a thread that ends would abandon. Windows has no fork, so no child
// ever shares a parent's marks.
#include <windows.h>

#include <mutex>
#include <vector>

#include "platform/platform.h"
#include "platform/windows_shared.h"

namespace Vel::Sim::Platform {

namespace {

// The marks this process holds, by hold and mark: a mark's event handle.
struct HeldMark {
  const ProcessHold* hold;
  uint32_t mark;
  HANDLE event;
};

struct Kept {
  const void* mapping;
  ProcessHold* hold;
};

struct Holds {
  std::mutex mutex;
  std::vector<Kept> kept;
  std::vector<HeldMark> marks;
};

Holds& holds() {
  static auto* registry = new Holds;  // never destroyed: calls may run past exit
  return *registry;
}

}  // namespace

// The marks are named after the object's file, not its path: every path to the file meets them.
ProcessHold::ProcessHold(const SharedObject& object)
    : path_(Windows::objectNameOf(reinterpret_cast<HANDLE>(object.handle_))) {}

ProcessHold::~ProcessHold() {
  Holds& registry = holds();
  const std::lock_guard<std::mutex> guard(registry.mutex);
  std::erase_if(registry.marks, [this](const HeldMark& held) {
    if (held.hold == this) {
      CloseHandle(held.event);
      return true;
    }
    return false;
  });
}

void ProcessHold::keep(const SharedObject& object, const void* mapping) {
  auto* hold = new ProcessHold(object);
  Holds& registry = holds();
  const std::lock_guard<std::mutex> guard(registry.mutex);
  registry.kept.push_back({mapping, hold});
}

// Keeping and dropping happen at attaching and detaching only; the lock is cheap beside the
// calls on the bus that look the hold up.
ProcessHold* ProcessHold::of(const void* mapping) {
  Holds& registry = holds();
  const std::lock_guard<std::mutex> guard(registry.mutex);
  for (const Kept& kept : registry.kept) {
    if (kept.mapping == mapping) {
      return kept.hold;
    }
  }
  return nullptr;
}

void ProcessHold::drop(const void* mapping) {
  std::vector<ProcessHold*> dropped;
  {
    Holds& registry = holds();
    const std::lock_guard<std::mutex> guard(registry.mutex);
    std::erase_if(registry.kept, [&](const Kept& kept) {
      if (kept.mapping == mapping) {
        dropped.push_back(kept.hold);
        return true;
      }
      return false;
    });
  }
  for (ProcessHold* hold : dropped) {
    delete hold;
  }
}

namespace {

std::string markName(const std::string& objectName, uint32_t mark) {
  return objectName + "/mark" + std::to_string(mark);
}

bool holdsHere(const ProcessHold* hold, uint32_t mark) {
  for (const HeldMark& held : holds().marks) {
    if (held.hold == hold && held.mark == mark) {
      return true;
    }
  }
  return false;
}

}  // namespace

ProcessHold::Take ProcessHold::take(uint32_t mark) {
  Holds& registry = holds();
  const std::lock_guard<std::mutex> guard(registry.mutex);
  if (holdsHere(this, mark)) {
    return Take::kTaken;
  }
  HANDLE event = CreateEventA(Windows::ownerOnly(), TRUE, FALSE, markName(path_, mark).c_str());
  if (event == nullptr) {
    return GetLastError() == ERROR_ACCESS_DENIED ? Take::kHeldElsewhere : Take::kFailed;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(event);
    return Take::kHeldElsewhere;
  }
  registry.marks.push_back({this, mark, event});
  return Take::kTaken;
}

void ProcessHold::release(uint32_t mark) {
  Holds& registry = holds();
  const std::lock_guard<std::mutex> guard(registry.mutex);
  std::erase_if(registry.marks, [&](const HeldMark& held) {
    if (held.hold == this && held.mark == mark) {
      CloseHandle(held.event);
      return true;
    }
    return false;
  });
}

bool ProcessHold::heldElsewhere(uint32_t mark) const {
  {
    const std::lock_guard<std::mutex> guard(holds().mutex);
    if (holdsHere(this, mark)) {
      return false;
    }
  }
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, markName(path_, mark).c_str());
  if (event != nullptr) {
    CloseHandle(event);
    return true;
  }
  // Only a name that is not there tells of a process that has ended.
  return GetLastError() != ERROR_FILE_NOT_FOUND;
}

// Windows has no fork.
void ProcessHold::reopenInChild() {}

intptr_t ProcessHold::openAnew(intptr_t) const { return -1; }

}  // namespace Vel::Sim::Platform
