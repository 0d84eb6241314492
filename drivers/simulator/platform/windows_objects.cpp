// Shared-memory objects as Windows offers them: files of the user in a folder of the user's
// own (%LOCALAPPDATA%\velsim), mapped by every process that uses them. A file outlasts the
// processes that map it, so a bus keeps its joins, EEPROM contents and custom memory until the
// user removes its file, as on POSIX. Every file and folder is made with a security descriptor
// that gives the user all access and nobody else any.
//
// The file is opened without FILE_SHARE_DELETE, and every mapping keeps an opening of it: while
// a process uses an object, the system refuses to remove it, so nobody removes a live bus by
// mistake. The named objects beside an object (the waiters' counts and semaphores, the marks)
// are named after the file's identity, its volume and index, so that every path that leads to
// one file meets the same objects, and a file made anew under the old name meets none of the
// old file's.
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
// bus is far smaller.
constexpr uint64_t kMaxContentBytes = uint64_t{64} << 20;

// Far past any content: growers take turns on this byte, so that two of them cannot shrink
// what the other has grown.
constexpr uint64_t kGrowLockOffset = uint64_t{1} << 62U;

// What SYSTEM and the Administrators may always take on Windows, so their entries tell nothing
// of others' access. Wine gives every file an entry for SYSTEM.
constexpr const char* kSystemSid = "S-1-5-18";
constexpr const char* kAdministratorsSid = "S-1-5-32-544";

// The owner's rights: reading and writing, and always reading and changing the descriptor and
// the attributes, which is how a read-only object is made writable again.
constexpr DWORD kOwnerRights =
    READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;

HANDLE handleOf(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

void reportSystem(const std::string& what, DWORD error) {
  reportOnce(error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_COMMITMENT_LIMIT ||
                     error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL
                 ? Problem::kNoSpace
                 : Problem::kSystem,
             what + ": " + errorText(error));
}

// Every mapping of this process, so that a word in one can be told by its object and offset.
// Each keeps an opening of its file, which keeps the file from being removed while mapped, and
// of its section.
struct Mapping {
  const void* base;
  size_t size;
  std::string objectName;
  HANDLE file;
  HANDLE section;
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

bool isOwnSid(const std::string& sid) {
  return sid == Windows::userSid() || sid == Windows::defaultOwnerSid();
}

// Whether the descriptor of `handle` (a file or folder) names this user as owner and gives no
// one else access; the reason reported when not.
bool ownedAndClosed(HANDLE handle, const std::string& path) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = GetSecurityInfo(handle, SE_FILE_OBJECT,
                                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      &owner, nullptr, &dacl, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) {
    reportSystem("cannot inspect " + path, error);
    return false;
  }
  const std::string ownerSid = sidText(owner);
  std::string other = dacl == nullptr ? "everyone" : "";
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount && other.empty(); ++i) {
    void* entry = nullptr;
    if (GetAce(dacl, i, &entry) != 0 &&
        static_cast<ACE_HEADER*>(entry)->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
      const std::string sid = sidText(reinterpret_cast<PSID>(&allowed->SidStart));
      if (!isOwnSid(sid) && sid != kSystemSid && sid != kAdministratorsSid) {
        other = sid;
      }
    }
  }
  LocalFree(descriptor);
  if (!isOwnSid(ownerSid)) {
    reportOnce(Problem::kForeignOwner, path + " belongs to " + ownerSid);
    return false;
  }
  if (!other.empty()) {
    reportOnce(Problem::kOpenToOthers,
               path + " gives " + other + " access; only its owner may have any");
    return false;
  }
  return true;
}

// A name that Windows takes as it is: the characters a file name cannot hold, a space (which
// Windows drops at a name's end) and the first letter of a device's name (CON, NUL.x, COM1)
// are written %hh. The bus's names write '%' as "%%" and '.' as "%d", and every %hh here starts
// with a digit below 8, so no two names meet.
std::string fileNameOf(const std::string& name) {
  static constexpr const char* kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  static constexpr const char* kNumbered[] = {"COM", "LPT"};
  const std::string stem = name.substr(0, name.find('.'));
  std::string upper = stem;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
  bool device = std::find(std::begin(kDevices), std::end(kDevices), upper) != std::end(kDevices);
  for (const char* prefix : kNumbered) {
    device = device ||
             (upper.size() == 4 && upper.starts_with(prefix) && upper[3] >= '1' && upper[3] <= '9');
  }
  std::string file;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == ' ' || std::strchr("\"*:<>?\\|", c) != nullptr || (device && i == 0)) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02x", c);
      file += escaped;
    } else {
      file += static_cast<char>(c);
    }
  }
  return file;
}

std::string pathIn(const ObjectDirectory& directory, const std::string& name) {
  return directory.path() + "\\" + fileNameOf(name);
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

std::string objectNameOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(file, &info) == 0) {
    return {};
  }
  char identity[40];
  std::snprintf(identity, sizeof identity, "-%08lx-%08lx%08lx", info.dwVolumeSerialNumber,
                info.nFileIndexHigh, info.nFileIndexLow);
  return "Local\\velsim-" + userSid() + identity;
}

}  // namespace Windows

ObjectDirectory::ObjectDirectory(intptr_t handle, std::string path)
    : handle_(handle), path_(std::move(path)) {}

ObjectDirectory::ObjectDirectory(ObjectDirectory&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      path_(std::move(other.path_)),
      others_(std::move(other.others_)) {}

ObjectDirectory& ObjectDirectory::operator=(ObjectDirectory&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) {
      CloseHandle(handleOf(handle_));
    }
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
    others_ = std::move(other.others_);
  }
  return *this;
}

ObjectDirectory::~ObjectDirectory() {
  if (handle_ != -1) {
    CloseHandle(handleOf(handle_));
  }
}

std::optional<ObjectDirectory> ObjectDirectory::at(const std::string& path) {
  std::string folder = path;
  std::replace(folder.begin(), folder.end(), '/', '\\');
  while (folder.size() > 1 && folder.back() == '\\' && folder[folder.size() - 2] != ':') {
    folder.pop_back();
  }
  if (folder.empty()) {
    reportOnce(Problem::kNotADirectory, "an empty name names no folder for objects");
    return std::nullopt;
  }
  if (CreateDirectoryA(folder.c_str(), Windows::ownerOnly()) == 0 &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    reportSystem("cannot create " + folder, GetLastError());
    return std::nullopt;
  }
  // Open as it is, not where a link leads, and judged by what was opened.
  HANDLE handle =
      CreateFileA(folder.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    reportSystem("cannot open " + folder, GetLastError());
    return std::nullopt;
  }
  ObjectDirectory directory(reinterpret_cast<intptr_t>(handle), folder);
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(handle, &info) == 0) {
    reportSystem("cannot inspect " + folder, GetLastError());
    return std::nullopt;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    reportOnce(Problem::kNotADirectory, folder + " is not a folder (a link or a file)");
    return std::nullopt;
  }
  if (!ownedAndClosed(handle, folder)) {
    return std::nullopt;
  }
  return directory;
}

// The folder lies in the user's own profile, which no other user can write, so nobody can take
// its name first: there is no fallback, and no other directory of the user's.
std::optional<ObjectDirectory> ObjectDirectory::ofUser(const std::string& base) {
  return at(base + "\\velsim");
}

std::vector<std::string> ObjectDirectory::othersHolding(const std::string&) const { return {}; }

std::optional<ObjectDirectory> ObjectDirectory::ofCurrentUser() {
  const char* local = std::getenv("LOCALAPPDATA");
  if (local == nullptr || *local == '\0') {
    reportOnce(Problem::kNoFallback, "LOCALAPPDATA is not set: no folder for the user's objects");
    return std::nullopt;
  }
  return ofUser(local);
}

std::string ObjectDirectory::pathOf(const std::string& name) const { return pathIn(*this, name); }

std::string removalCommand(const std::string& path) { return "del \"" + path + "\""; }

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

DWORD rightsFor(Access access) {
  return kOwnerRights |
         (access == Access::kReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ);
}

HANDLE openFile(const std::string& path, DWORD rights, DWORD disposition) {
  return CreateFileA(path.c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE, Windows::ownerOnly(),
                     disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool readOnlyMarked(HANDLE file) {
  FILE_BASIC_INFO basic{};
  return GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) != 0 &&
         (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Writes zeros from `from` to `to`.
bool writeZeros(HANDLE file, uint64_t from, uint64_t to, DWORD& error) {
  constexpr size_t kChunk = size_t{1} << 20U;
  const std::vector<char> zeros(static_cast<size_t>(std::min<uint64_t>(kChunk, to - from)));
  for (uint64_t at = from; at < to;) {
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(at);
    place.OffsetHigh = static_cast<DWORD>(at >> 32U);
    const auto length = static_cast<DWORD>(std::min<uint64_t>(zeros.size(), to - at));
    DWORD wrote = 0;
    if (WriteFile(file, zeros.data(), length, &wrote, &place) == 0 || wrote == 0) {
      error = wrote == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL : GetLastError();
      return false;
    }
    at += wrote;
  }
  return true;
}

bool isDiskFull(DWORD error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

// Grows the file from `from` to `to` bytes in one step, as an opener may look at its size at any
// moment and refuses a bus of another size, with room found now for every byte, so that no touch
// of a mapping can fail later for want of it. Windows reserves the room when asked (the
// allocation size); where it cannot be asked (wine), zeros are written, the last byte first, so
// that the size is the new one at once. Nobody writes past the old end meanwhile: a bus is set
// up by its creator after, custom memory handed out after, and growers take turns.
bool growFile(HANDLE file, uint64_t from, uint64_t to, DWORD& error) {
  FILE_ALLOCATION_INFO room{};
  room.AllocationSize.QuadPart = static_cast<LONGLONG>(to);
  if (SetFileInformationByHandle(file, FileAllocationInfo, &room, sizeof room) != 0) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(to);
    if (SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) != 0) {
      return true;
    }
    error = GetLastError();
    return false;
  }
  error = GetLastError();
  if (isDiskFull(error)) {
    return false;
  }
  return writeZeros(file, to - 1, to, error) && writeZeros(file, from, to - 1, error);
}

// When the machine last started, in the file times' units; files stamped before it were last
// mapped by processes of an earlier start.
uint64_t startOfMachine() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  constexpr uint64_t kTicksPerMilli = 10'000;
  const uint64_t ticks = uint64_t{now.dwHighDateTime} << 32U | now.dwLowDateTime;
  return ticks - GetTickCount64() * kTicksPerMilli;
}

// Each mapping stamps its file with the time, so that a file stamped before the machine started
// tells of a bus that no process of this start has used.
void stampInUse(HANDLE file) {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  SetFileTime(file, nullptr, nullptr, &now);
}

// Removes the object at `path` when no process has mapped it since the machine started, as
// a restart empties /dev/shm on Linux: a bus of an earlier start holds times of another clock.
// The system refuses while a process has the file open, so nothing in use goes.
void removeFromEarlierStart(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) == 0) {
    return;
  }
  const uint64_t stamped =
      uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32U | data.ftLastWriteTime.dwLowDateTime;
  if (stamped < startOfMachine()) {
    DeleteFileA(path.c_str());
  }
}

}  // namespace

SharedObject::Result SharedObject::create(const ObjectDirectory& directory, const std::string& name,
                                          SharedObject& created) {
  const std::string path = pathIn(directory, name);
  removeFromEarlierStart(path);
  HANDLE file = openFile(path, rightsFor(Access::kReadWrite), CREATE_NEW);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
        error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
      return Result::kExists;  // someone's object, which open then judges
    }
    reportSystem("cannot create " + path, error);
    return Result::kFailed;
  }
  created.adopt(reinterpret_cast<intptr_t>(file), path);
  return Result::kOk;
}

SharedObject::Result SharedObject::openOrCreate(const ObjectDirectory& directory,
                                                const std::string& name, SharedObject& opened) {
  const SharedObject::Result made = create(directory, name, opened);
  return made == Result::kExists ? open(directory, name, Access::kReadWrite, opened) : made;
}

SharedObject::Result SharedObject::open(const ObjectDirectory& directory, const std::string& name,
                                        Access access, SharedObject& opened) {
  const std::string path = pathIn(directory, name);
  // Opened before anything is created: what an earlier start left is not found.
  removeFromEarlierStart(path);
  HANDLE file = openFile(path, rightsFor(access), OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) {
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
  opened.adopt(reinterpret_cast<intptr_t>(file), path);
  // The descriptor says it on Windows; the attribute says the same where the descriptor is not
  // kept (wine on most file systems).
  if (access == Access::kReadWrite && readOnlyMarked(file)) {
    opened.adopt(-1, {});
    return Result::kDenied;
  }
  return Result::kOk;
}

// A file is made here under its name, as create() makes it, and nothing that finds it half made
// replaces it.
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

// The system refuses while any process has the file open, which leaves a live object alone.
void SharedObject::remove(const ObjectDirectory& directory, const std::string& name) {
  DeleteFileA(pathIn(directory, name).c_str());
}

std::optional<uint64_t> SharedObject::trustedSize() const {
  if (!ownedAndClosed(handleOf(handle_), path_)) {
    return std::nullopt;
  }
  LARGE_INTEGER size{};
  if (GetFileSizeEx(handleOf(handle_), &size) == 0) {
    reportSystem("cannot inspect " + path_, GetLastError());
    return std::nullopt;
  }
  return static_cast<uint64_t>(size.QuadPart);
}

bool SharedObject::reserve(uint64_t size) {
  if (size > kMaxContentBytes) {
    reportOnce(Problem::kNoSpace, "no room for " + std::to_string(size) + " bytes of " + path_ +
                                      ": objects here hold at most " +
                                      std::to_string(kMaxContentBytes) + " bytes");
    return false;
  }
  HANDLE file = handleOf(handle_);
  OVERLAPPED growLock{};
  growLock.Offset = static_cast<DWORD>(kGrowLockOffset);
  growLock.OffsetHigh = static_cast<DWORD>(kGrowLockOffset >> 32U);
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &growLock) == 0) {
    reportSystem("cannot grow " + path_, GetLastError());
    return false;
  }
  LARGE_INTEGER current{};
  bool ok = GetFileSizeEx(file, &current) != 0;
  DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  if (ok && static_cast<uint64_t>(current.QuadPart) < size) {
    ok = growFile(file, static_cast<uint64_t>(current.QuadPart), size, error);
    if (!ok) {
      // What was there stays as it was.
      FILE_END_OF_FILE_INFO end{};
      end.EndOfFile = current;
      SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end);
    }
  }
  UnlockFileEx(file, 0, 1, 0, &growLock);
  if (!ok) {
    reportSystem("no room for " + std::to_string(size) + " bytes of " + path_, error);
  }
  return ok;
}

bool SharedObject::setAccess(Access access) {
  const bool readOnly = access == Access::kReadOnly;
  HANDLE file = handleOf(handle_);
  SECURITY_ATTRIBUTES* attributes = Windows::ownerOnly(readOnly);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (attributes == nullptr ||
      GetSecurityDescriptorDacl(attributes->lpSecurityDescriptor, &present, &dacl, &defaulted) ==
          0 ||
      SetSecurityInfo(file, SE_FILE_OBJECT,
                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                      nullptr, dacl, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) == 0) {
    return false;
  }
  const DWORD others =
      basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL);
  basic.FileAttributes =
      readOnly ? others | FILE_ATTRIBUTE_READONLY : (others == 0 ? FILE_ATTRIBUTE_NORMAL : others);
  // Zero times leave the file's times as they are.
  basic.CreationTime.QuadPart = 0;
  basic.LastAccessTime.QuadPart = 0;
  basic.LastWriteTime.QuadPart = 0;
  basic.ChangeTime.QuadPart = 0;
  return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

void* SharedObject::map(size_t size) const {
  HANDLE file = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), handleOf(handle_), GetCurrentProcess(), &file, 0, FALSE,
                      DUPLICATE_SAME_ACCESS) == 0) {
    return nullptr;
  }
  const std::string objectName = Windows::objectNameOf(file);
  const uint64_t bytes = size;
  HANDLE section = objectName.empty() ? nullptr
                                      : CreateFileMappingA(file, nullptr, PAGE_READWRITE,
                                                           static_cast<DWORD>(bytes >> 32U),
                                                           static_cast<DWORD>(bytes), nullptr);
  void* address = section == nullptr
                      ? nullptr
                      : MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size);
  if (address == nullptr) {
    if (section != nullptr) {
      CloseHandle(section);
    }
    CloseHandle(file);
    return nullptr;
  }
  stampInUse(file);
  Mappings& registry = mappings();
  const std::lock_guard<std::mutex> guard(registry.mutex);
  registry.all.push_back({address, size, objectName, file, section});
  return address;
}

void SharedObject::unmap(void* address, size_t) {
  UnmapViewOfFile(address);
  Mappings& registry = mappings();
  const std::lock_guard<std::mutex> guard(registry.mutex);
  std::erase_if(registry.all, [address](const Mapping& mapping) {
    if (mapping.base != address) {
      return false;
    }
    CloseHandle(mapping.section);
    CloseHandle(mapping.file);
    return true;
  });
}

}  // namespace Vel::Sim::Platform
