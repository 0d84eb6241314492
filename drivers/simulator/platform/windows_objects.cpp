// Shared-memory objects as Windows offers them: named file mappings backed by the paging file,
// in the session's namespace (Local\), each made with a security descriptor that gives the user
// all access and nobody else any. A "directory" is a prefix of the objects' names.
//
// A paging-file mapping has a fixed size, given when it is made, and its creator cannot give it
// first and fill it later as with a file. So every object is made as a reservation of the largest
// size the simulator uses, committed as far as it is reserved, with a small header of its own at
// the end of that reservation: the size reserved so far and the owner's access. The content
// starts at offset 0, so another program that opens the object by name sees only the content.
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/windows_shared.h"

namespace Vel::Sim::Platform {

namespace {

using Windows::errorText;
using Windows::OwnedHandle;

// The most that any object of the simulator holds: custom memory may have up to 64 MiB, and the
// bus is far smaller. The header lies in the allocation unit after it.
constexpr uint64_t kMaxContentBytes = uint64_t{64} << 20;
constexpr uint64_t kHeaderOffset = kMaxContentBytes;
constexpr uint64_t kAllocationUnit = 64 << 10;
constexpr uint64_t kSectionBytes = kMaxContentBytes + kAllocationUnit;
constexpr uint32_t kHeaderMagic = 0x4F4D5356;  // "VSMO"

struct Header {
  std::atomic<uint32_t> magic;
  std::atomic<uint32_t> readOnly;
  std::atomic<uint64_t> size;
};

HANDLE handleOf(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

void reportSystem(const std::string& what, DWORD error) {
  reportOnce(error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_COMMITMENT_LIMIT ||
                     error == ERROR_DISK_FULL
                 ? Problem::kNoSpace
                 : Problem::kSystem,
             what + ": " + errorText(error));
}

// A view of an object's header while it lives; null when it cannot be had. The header's page is
// committed by whoever looks first, creator or not, as an opener may come before the creator has.
class HeaderView {
 public:
  HeaderView(HANDLE section, bool writable) {
    view_ = MapViewOfFile(section, writable ? FILE_MAP_READ | FILE_MAP_WRITE : FILE_MAP_READ,
                          static_cast<DWORD>(kHeaderOffset >> 32U),
                          static_cast<DWORD>(kHeaderOffset), sizeof(Header));
    if (view_ != nullptr && VirtualAlloc(view_, sizeof(Header), MEM_COMMIT,
                                         writable ? PAGE_READWRITE : PAGE_READONLY) == nullptr) {
      UnmapViewOfFile(view_);
      view_ = nullptr;
    }
  }
  ~HeaderView() {
    if (view_ != nullptr) {
      UnmapViewOfFile(view_);
    }
  }
  HeaderView(const HeaderView&) = delete;
  HeaderView& operator=(const HeaderView&) = delete;

  Header* operator->() const { return static_cast<Header*>(view_); }
  explicit operator bool() const { return view_ != nullptr; }

 private:
  void* view_ = nullptr;
};

HANDLE createSection(const std::string& name) {
  return CreateFileMappingA(INVALID_HANDLE_VALUE, Windows::ownerOnly(),
                            PAGE_READWRITE | SEC_RESERVE, static_cast<DWORD>(kSectionBytes >> 32U),
                            static_cast<DWORD>(kSectionBytes), name.c_str());
}

// The rights of every opening here: the owner may always read and change the descriptor, which
// is how a read-only object is made writable again.
constexpr DWORD kDescriptorRights = READ_CONTROL | WRITE_DAC;

// Every mapping of this process, so that a word in one can be told by its object and offset.
// Each keeps an opening of its object: a view alone keeps the memory but, under wine, not the
// name, and a process that maps the bus must keep it findable for the others.
struct Mapping {
  const void* base;
  size_t size;
  std::string objectName;
  HANDLE opening;
};

struct Mappings {
  std::mutex mutex;
  std::vector<Mapping> all;
};

Mappings& mappings() {
  static auto* registry = new Mappings;  // never destroyed: waiters may run past exit
  return *registry;
}

std::string sidText(PSID sid) {
  char* text = nullptr;
  std::string result;
  if (sid != nullptr && ConvertSidToStringSidA(sid, &text) != 0) {
    result = text;
    LocalFree(text);
  }
  return result;
}

}  // namespace

namespace Windows {

std::optional<MappedAt> mappingOf(const void* address) {
  Mappings& registry = mappings();
  const std::lock_guard<std::mutex> guard(registry.mutex);
  const auto* byte = static_cast<const unsigned char*>(address);
  for (const Mapping& mapping : registry.all) {
    const auto* base = static_cast<const unsigned char*>(mapping.base);
    if (byte >= base && byte < base + mapping.size) {
      return MappedAt{mapping.objectName, static_cast<size_t>(byte - base)};
    }
  }
  return std::nullopt;
}

}  // namespace Windows

ObjectDirectory::ObjectDirectory(intptr_t handle, std::string path)
    : handle_(handle), path_(std::move(path)) {}

ObjectDirectory::ObjectDirectory(ObjectDirectory&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

ObjectDirectory& ObjectDirectory::operator=(ObjectDirectory&& other) noexcept {
  handle_ = std::exchange(other.handle_, -1);
  path_ = std::move(other.path_);
  return *this;
}

ObjectDirectory::~ObjectDirectory() = default;

// A name in a namespace of the system (Local\, Global\) is taken as it is; any other, such as
// a folder's path, becomes a prefix in the session's namespace.
std::optional<ObjectDirectory> ObjectDirectory::at(const std::string& path) {
  if (path.empty()) {
    reportOnce(Problem::kNotADirectory, "an empty name names no place for objects");
    return std::nullopt;
  }
  for (const std::string space : {"Local\\", "Global\\"}) {
    if (path.starts_with(space)) {
      std::string rest = path.substr(space.size());
      std::replace(rest.begin(), rest.end(), '\\', '/');
      return ObjectDirectory(-1, space + rest);
    }
  }
  return ObjectDirectory(-1, Windows::kernelName("Local\\velsim-dir", path));
}

// The session's namespace has no directories that another user could take first: every
// object's own security descriptor and owner, checked when it is opened, keep others out. So
// there is no fallback, and `home` is not needed.
std::optional<ObjectDirectory> ObjectDirectory::ofUser(const std::string& base,
                                                       const std::string& /*home*/) {
  if (Windows::userSid().empty()) {
    reportSystem("cannot tell this process's user", GetLastError());
    return std::nullopt;
  }
  return ObjectDirectory(-1, base + "\\velsim-" + Windows::userSid());
}

std::optional<ObjectDirectory> ObjectDirectory::ofCurrentUser() { return ofUser("Local", ""); }

SharedObject::~SharedObject() {
  if (handle_ != -1) {
    CloseHandle(handleOf(handle_));
  }
}

void SharedObject::adopt(intptr_t handle, std::string path) {
  if (handle_ != -1) {
    CloseHandle(handleOf(handle_));
  }
  handle_ = handle;
  path_ = std::move(path);
}

namespace {

// Marks a new object's header, so that an opener tells a set-up object from one whose creator
// is still at it.
bool markNew(HANDLE section) {
  const HeaderView header(section, true);
  if (!header) {
    return false;
  }
  header->magic.store(kHeaderMagic);
  return true;
}

}  // namespace

SharedObject::Result SharedObject::create(const ObjectDirectory& directory, const std::string& name,
                                          SharedObject& created) {
  const std::string path = Windows::kernelName(directory.path(), name);
  HANDLE section = createSection(path);
  if (section == nullptr) {
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) {
      return Result::kExists;  // someone's object, which open then judges
    }
    reportSystem("cannot create " + path, error);
    return Result::kFailed;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(section);
    return Result::kExists;
  }
  created.adopt(reinterpret_cast<intptr_t>(section), path);
  if (!markNew(section)) {
    reportSystem("cannot set up " + path, GetLastError());
    created.adopt(-1, {});
    return Result::kFailed;
  }
  return Result::kOk;
}

SharedObject::Result SharedObject::openOrCreate(const ObjectDirectory& directory,
                                                const std::string& name, SharedObject& opened) {
  const SharedObject::Result made = create(directory, name, opened);
  return made == Result::kExists ? open(directory, name, Access::kReadWrite, opened) : made;
}

SharedObject::Result SharedObject::open(const ObjectDirectory& directory, const std::string& name,
                                        Access access, SharedObject& opened) {
  const std::string path = Windows::kernelName(directory.path(), name);
  const bool writable = access == Access::kReadWrite;
  HANDLE section = OpenFileMappingA(
      (writable ? FILE_MAP_READ | FILE_MAP_WRITE : FILE_MAP_READ) | kDescriptorRights, FALSE,
      path.c_str());
  if (section == nullptr) {
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) {
      return Result::kDenied;
    }
    if (error == ERROR_FILE_NOT_FOUND) {
      return Result::kNotFound;
    }
    reportSystem("cannot open " + path, error);
    return Result::kFailed;
  }
  opened.adopt(reinterpret_cast<intptr_t>(section), path);
  // The system enforces the descriptor; the header says the same for systems that do not.
  const HeaderView header(section, false);
  if (writable && header && header->readOnly.load() != 0) {
    opened.adopt(-1, {});
    return Result::kDenied;
  }
  return Result::kOk;
}

// A named object has its name from the start and cannot be renamed: it is made as create()
// makes it, and nothing that finds it half made can replace it.
SharedObject::Result SharedObject::createUnpublished(const ObjectDirectory& directory,
                                                     const std::string& name,
                                                     SharedObject& created) {
  return create(directory, name, created);
}

SharedObject::Result SharedObject::publish(const ObjectDirectory&, const std::string&) {
  return Result::kOk;
}

SharedObject::Result SharedObject::replace(const ObjectDirectory&, const std::string&,
                                           const SharedObject&) {
  return Result::kDenied;
}

// A named object ends with its last opening and view, and cannot be removed before: nothing to
// do but let this process's openings go.
void SharedObject::remove(const ObjectDirectory&, const std::string&) {}

std::optional<uint64_t> SharedObject::trustedSize() const {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = GetSecurityInfo(handleOf(handle_), SE_KERNEL_OBJECT,
                                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      &owner, nullptr, &dacl, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) {
    reportSystem("cannot inspect " + path_, error);
    return std::nullopt;
  }
  const std::string ownerSid = sidText(owner);
  bool othersAllowed = dacl == nullptr;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (GetAce(dacl, i, &entry) != 0 &&
        static_cast<ACE_HEADER*>(entry)->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
      othersAllowed = othersAllowed ||
                      sidText(reinterpret_cast<PSID>(&allowed->SidStart)) != Windows::userSid();
    }
  }
  LocalFree(descriptor);
  if (ownerSid != Windows::userSid() && ownerSid != Windows::defaultOwnerSid()) {
    reportOnce(Problem::kForeignOwner, path_ + " belongs to " + ownerSid);
    return std::nullopt;
  }
  if (othersAllowed) {
    reportOnce(Problem::kOpenToOthers, path_ + " gives others access; only its owner may have any");
    return std::nullopt;
  }
  const HeaderView header(handleOf(handle_), false);
  if (!header) {
    reportSystem("cannot inspect " + path_, GetLastError());
    return std::nullopt;
  }
  // A creator still setting the object up: nothing reserved yet, as with a file not yet sized.
  return header->magic.load() == kHeaderMagic ? header->size.load() : 0;
}

bool SharedObject::reserve(uint64_t size) {
  if (size > kMaxContentBytes) {
    reportOnce(Problem::kNoSpace, "no room for " + std::to_string(size) + " bytes of " + path_ +
                                      ": objects here hold at most " +
                                      std::to_string(kMaxContentBytes) + " bytes");
    return false;
  }
  const HeaderView header(handleOf(handle_), true);
  void* view = header ? MapViewOfFile(handleOf(handle_), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0,
                                      static_cast<SIZE_T>(size))
                      : nullptr;
  // Committing charges the system's commit limit now, so that no touch of the memory can fail
  // later for want of room.
  const bool committed = view != nullptr && VirtualAlloc(view, static_cast<SIZE_T>(size),
                                                         MEM_COMMIT, PAGE_READWRITE) != nullptr;
  const DWORD error = GetLastError();
  if (view != nullptr) {
    UnmapViewOfFile(view);
  }
  if (!committed) {
    reportSystem("no room for " + std::to_string(size) + " bytes of " + path_, error);
    return false;
  }
  uint64_t seen = header->size.load();
  while (seen < size && !header->size.compare_exchange_weak(seen, size)) {
  }
  return true;
}

bool SharedObject::setAccess(Access access) {
  const bool readOnly = access == Access::kReadOnly;
  SECURITY_ATTRIBUTES* attributes = Windows::ownerOnly(readOnly);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (attributes == nullptr ||
      GetSecurityDescriptorDacl(attributes->lpSecurityDescriptor, &present, &dacl, &defaulted) ==
          0 ||
      SetSecurityInfo(handleOf(handle_), SE_KERNEL_OBJECT,
                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                      nullptr, dacl, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const HeaderView header(handleOf(handle_), true);
  if (!header) {
    return false;
  }
  header->readOnly.store(readOnly ? 1 : 0);
  return true;
}

void* SharedObject::map(size_t size) const {
  HANDLE opening = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), handleOf(handle_), GetCurrentProcess(), &opening, 0,
                      FALSE, DUPLICATE_SAME_ACCESS) == 0) {
    return nullptr;
  }
  void* address = MapViewOfFile(opening, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size);
  if (address == nullptr) {
    CloseHandle(opening);
    return nullptr;
  }
  Mappings& registry = mappings();
  const std::lock_guard<std::mutex> guard(registry.mutex);
  registry.all.push_back({address, size, path_, opening});
  return address;
}

void SharedObject::unmap(void* address, size_t) {
  {
    Mappings& registry = mappings();
    const std::lock_guard<std::mutex> guard(registry.mutex);
    std::erase_if(registry.all, [address](const Mapping& mapping) {
      if (mapping.base != address) {
        return false;
      }
      CloseHandle(mapping.opening);
      return true;
    });
  }
  UnmapViewOfFile(address);
}

}  // namespace Vel::Sim::Platform
