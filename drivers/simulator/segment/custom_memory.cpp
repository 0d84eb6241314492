#include "segment/custom_memory.h"

#include "kit/status.h"
#include "platform/platform.h"

namespace Vel::Sim {

namespace {

using Platform::Access;
using Platform::ObjectDirectory;
using Platform::SharedObject;

// Opens the object for writing. One that an earlier call made read-only refuses writing even to
// its owner, so it is made writable first.
SharedObject::Result openWritable(const ObjectDirectory& directory, const std::string& object,
                                  SharedObject& opened) {
  const SharedObject::Result result =
      SharedObject::open(directory, object, Access::kReadWrite, opened);
  if (result != SharedObject::Result::kDenied) {
    return result;
  }
  SharedObject readOnly;
  const bool writable = SharedObject::open(directory, object, Access::kReadOnly, readOnly) ==
                            SharedObject::Result::kOk &&
                        readOnly.trustedSize() && readOnly.setAccess(Access::kReadWrite);
  return writable ? SharedObject::open(directory, object, Access::kReadWrite, opened)
                  : SharedObject::Result::kFailed;
}

enum class Made { kMade, kLost, kFailed };

// A new object, sized and given its access before it has its name: one refused for lack of
// room leaves nothing. kLost when another call named one first.
Made makeCustomMemory(const ObjectDirectory& directory, const std::string& object, uint64_t size,
                      Access access) {
  SharedObject made;
  switch (SharedObject::createUnpublished(directory, object, made)) {
    case SharedObject::Result::kOk:
      break;
    case SharedObject::Result::kExists:
      return Made::kLost;
    case SharedObject::Result::kDenied:
    case SharedObject::Result::kNotFound:
    case SharedObject::Result::kFailed:
      return Made::kFailed;
  }
  if (!made.reserve(size) || !made.setAccess(access)) {
    if (!made.unpublished()) {
      SharedObject::remove(directory, object);
    }
    return Made::kFailed;
  }
  switch (made.publish(directory, object)) {
    case SharedObject::Result::kOk:
      return Made::kMade;
    case SharedObject::Result::kExists:
      return Made::kLost;
    case SharedObject::Result::kDenied:
    case SharedObject::Result::kNotFound:
    case SharedObject::Result::kFailed:
      break;
  }
  return Made::kFailed;
}

// Another call may name the object between a look and a making: the next look finds it.
constexpr int kRounds = 4;

}  // namespace

int32_t createCustomMemory(const ObjectDirectory& directory, const std::string& busName,
                           const char* name, uint32_t sizeHigh, uint32_t sizeLow,
                           uint32_t protect) {
  if (const int32_t status = Kit::checkCustomMemoryArguments(name, sizeHigh, sizeLow, protect);
      status != CAN_SUCCESS) {
    return status;
  }
  const uint64_t size = Kit::customMemorySize(sizeHigh, sizeLow);
  const std::string objectName = busName + "." + name;
  const Access access = protect == kPageReadOnly ? Access::kReadOnly : Access::kReadWrite;
  for (int round = 0; round < kRounds; ++round) {
    SharedObject object;
    switch (openWritable(directory, objectName, object)) {
      case SharedObject::Result::kOk:
        break;
      case SharedObject::Result::kNotFound:
        switch (makeCustomMemory(directory, objectName, size, access)) {
          case Made::kMade:
            return CAN_SUCCESS;
          case Made::kLost:
            continue;
          case Made::kFailed:
            return CAN_NOTABLE_TOCREATE_SHAREDMEMORY;
        }
        continue;
      case SharedObject::Result::kExists:
      case SharedObject::Result::kDenied:
      case SharedObject::Result::kFailed:
        return CAN_NOTABLE_TOCREATE_SHAREDMEMORY;
    }
    const std::optional<uint64_t> existing = object.trustedSize();
    bool ok = existing.has_value();
    if (ok && *existing < size) {
      ok = object.reserve(size);
    }
    // The access comes last, so that sizing never meets a read-only object.
    if (ok) {
      ok = object.setAccess(access);
    }
    return ok ? CAN_SUCCESS : CAN_NOTABLE_TOCREATE_SHAREDMEMORY;
  }
  return CAN_NOTABLE_TOCREATE_SHAREDMEMORY;
}

}  // namespace Vel::Sim
