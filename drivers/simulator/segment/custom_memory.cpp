#include "segment/custom_memory.h"

#include "kit/status.h"
#include "platform/platform.h"

namespace Vel::Sim {

namespace {

using Platform::Access;
using Platform::ObjectDirectory;
using Platform::SharedObject;

// Opens the object for writing, creating it if need be. One that an earlier call made
// read-only refuses writing even to its owner, so it is made writable first.
bool openWritable(const ObjectDirectory& directory, const std::string& object,
                  SharedObject& opened) {
  const SharedObject::Result result = SharedObject::openOrCreate(directory, object, opened);
  if (result != SharedObject::Result::kDenied) {
    return result == SharedObject::Result::kOk;
  }
  SharedObject readOnly;
  return SharedObject::open(directory, object, Access::kReadOnly, readOnly) ==
             SharedObject::Result::kOk &&
         readOnly.trustedSize() && readOnly.setAccess(Access::kReadWrite) &&
         SharedObject::open(directory, object, Access::kReadWrite, opened) ==
             SharedObject::Result::kOk;
}

}  // namespace

int32_t createCustomMemory(const ObjectDirectory& directory, const std::string& busName,
                           const char* name, uint32_t sizeHigh, uint32_t sizeLow,
                           uint32_t protect) {
  if (const int32_t status = Kit::checkCustomMemoryArguments(name, sizeHigh, sizeLow, protect);
      status != CAN_SUCCESS) {
    return status;
  }
  const uint64_t size = Kit::customMemorySize(sizeHigh, sizeLow);
  SharedObject object;
  if (!openWritable(directory, busName + "." + name, object)) {
    return CAN_NOTABLE_TOCREATE_SHAREDMEMORY;
  }
  const std::optional<uint64_t> existing = object.trustedSize();
  bool ok = existing.has_value();
  if (ok && *existing < size) {
    ok = object.reserve(size);
  }
  // The access comes last, so that sizing never meets a read-only object.
  if (ok) {
    ok = object.setAccess(protect == kPageReadOnly ? Access::kReadOnly : Access::kReadWrite);
  }
  return ok ? CAN_SUCCESS : CAN_NOTABLE_TOCREATE_SHAREDMEMORY;
}

}  // namespace Vel::Sim
