// Shared-memory objects as POSIX offers them: files in a directory of the user's own, on Linux
// in /dev/shm, a tmpfs. Every directory is opened with O_NOFOLLOW and checked, and every object
// reached through openat from it, so that no name another user controls is ever followed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_marks.h"
#include "platform/posix_random.h"

namespace Vel::Sim::Platform {

namespace {

constexpr mode_t kOwnerReadWrite = S_IRUSR | S_IWUSR;
constexpr mode_t kOwnerOnlyDirectory = S_IRWXU;
constexpr mode_t kGroupAndOthers = S_IRWXG | S_IRWXO;
constexpr size_t kTokenBytes = 16;
constexpr int kFallbackAttempts = 4;

int descriptorOf(intptr_t handle) { return static_cast<int>(handle); }

std::string modeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string inDirectory(const std::string& directory, const std::string& name) {
  std::string path = directory;
  path += '/';
  path += name;
  return path;
}

std::string ownerText(uid_t owner) { return "uid " + std::to_string(owner); }

void reportSystem(const std::string& what, int error) {
  reportOnce(error == ENOSPC ? Problem::kNoSpace : Problem::kSystem,
             what + ": " + std::strerror(error));
}

// A directory entry as found: this user's own directory, opened; a name another user has
// taken; or something of this user's that cannot be used, the reason reported.
struct Claim {
  enum Kind { kOurs, kTaken, kUnusable } kind;
  int fd = -1;
  uid_t owner = 0;
  std::string path;
};

Claim unusable() { return {Claim::kUnusable, -1, 0, {}}; }

Claim claimDirectory(int parent, const char* name, const std::string& path) {
  const bool created = mkdirat(parent, name, kOwnerOnlyDirectory) == 0;
  if (!created && errno != EEXIST) {
    reportSystem("cannot make the directory " + path, errno);
    return unusable();
  }
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info {};
  if (fd < 0) {
    const int error = errno;
    if ((error == ELOOP || error == ENOTDIR) &&
        fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
      if (info.st_uid != geteuid()) {
        return {Claim::kTaken, -1, info.st_uid, path};
      }
      reportOnce(Problem::kNotADirectory,
                 path + " is a symbolic link or a file, where a directory belongs");
      return unusable();
    }
    reportSystem("cannot open the directory " + path, error);
    return unusable();
  }
  // The mode of mkdir is filtered by the file-creation mask; this is not.
  if (fstat(fd, &info) != 0 || (created && fchmod(fd, kOwnerOnlyDirectory) != 0)) {
    reportSystem("cannot inspect the directory " + path, errno);
    close(fd);
    return unusable();
  }
  if (info.st_uid != geteuid()) {
    close(fd);
    return {Claim::kTaken, -1, info.st_uid, path};
  }
  if (!created && (info.st_mode & kGroupAndOthers) != 0) {
    reportOnce(Problem::kOpenToOthers, path + " gives group or others access (mode " +
                                           modeText(info.st_mode) +
                                           "); only its owner may have any");
    close(fd);
    return unusable();
  }
  return {Claim::kOurs, fd, geteuid(), path};
}

std::optional<std::string> newToken() {
  unsigned char bytes[kTokenBytes];
  if (!fillRandom(bytes, sizeof bytes)) {
    return std::nullopt;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char byte : bytes) {
    token += kHex[byte >> 4U];
    token += kHex[byte & 0xFU];
  }
  return token;
}

bool isToken(std::string_view text) {
  return text.size() == 2 * kTokenBytes &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Whether a process holds the object `name` in the directory (see ProcessHold); also when that
// cannot be told, so that nothing of a process that may live is taken for unused.
bool heldByAProcess(int dir, const char* name) {
  const int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return errno != ENOENT;
  }
  struct stat info {};
  struct flock lock = byteLock(kHoldersOffset, F_WRLCK);
  const bool held =
      fstat(fd, &info) != 0 ||
      (S_ISREG(info.st_mode) && (fcntl(fd, kGetLock, &lock) != 0 || lock.l_type != F_UNLCK));
  close(fd);
  return held;
}

// The user's fallbacks in `base`: directories named "velsim-<uid>-<token>" that only the user
// can have made, as they are the user's and owner-only; no link, nothing of another user's.
struct Fallback {
  std::string name;
  bool inUse;  // a process holds an object in it
};

std::vector<Fallback> fallbacksIn(int base, const std::string& prefix) {
  std::vector<Fallback> found;
  const int listing = openat(base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
  if (entries == nullptr) {
    if (listing >= 0) {
      close(listing);
    }
    return found;
  }
  while (const dirent* entry = readdir(entries)) {
    const std::string_view name(entry->d_name);
    struct stat info {};
    if (!name.starts_with(prefix) || !isToken(name.substr(prefix.size())) ||
        fstatat(base, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != geteuid() || (info.st_mode & 07777) != kOwnerOnlyDirectory) {
      continue;
    }
    Fallback fallback{std::string(name), false};
    const int dir = openat(base, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* objects = dir >= 0 ? fdopendir(dir) : nullptr;
    if (objects == nullptr) {
      if (dir >= 0) {
        close(dir);
      }
      continue;
    }
    while (const dirent* object = readdir(objects)) {
      if (object->d_name[0] != '.' && heldByAProcess(dirfd(objects), object->d_name)) {
        fallback.inUse = true;
        break;
      }
    }
    closedir(objects);
    found.push_back(std::move(fallback));
  }
  closedir(entries);
  // The same order in every process, so that all of them choose alike.
  std::sort(found.begin(), found.end(),
            [](const Fallback& a, const Fallback& b) { return a.name < b.name; });
  return found;
}

// Objects of an earlier layout, which kept each bus as a file "velsim-<uid>-<instance>" in
// `base` itself: the user's own, on which no process holds any lock any more (a process of that
// layout marks each handle it has open with one). Nothing of this layout has such a file.
void removeEarlierLayout(int base, const std::string& prefix) {
  const int listing = openat(base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
  if (entries == nullptr) {
    if (listing >= 0) {
      close(listing);
    }
    return;
  }
  std::vector<std::string> unused;
  while (const dirent* entry = readdir(entries)) {
    struct stat info {};
    if (!std::string_view(entry->d_name).starts_with(prefix) ||
        fstatat(base, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != geteuid()) {
      continue;
    }
    const int fd = openat(base, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;  // the whole file, and beyond
    if (fcntl(fd, kGetLock, &lock) == 0 && lock.l_type == F_UNLCK) {
      unused.emplace_back(entry->d_name);
    }
    close(fd);
  }
  closedir(entries);
  for (const std::string& name : unused) {
    unlinkat(base, name.c_str(), 0);
  }
}

// The user's processes take turns on choosing a fallback, so that two that find none do not
// make two. The turn is a lock on `base`, which any user can take too: it is waited for a
// while only, and then the choice goes on without it.
class BaseTurn {
 public:
  explicit BaseTurn(int base) : fd_(openat(base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    const uint64_t giveUpAt = monotonicMicros() + kTurnPatienceUs;
    while (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) != 0 && monotonicMicros() < giveUpAt) {
      sleepUntilMicros(monotonicMicros() + kTurnPollUs);
    }
  }
  ~BaseTurn() {
    if (fd_ >= 0) {
      close(fd_);  // which ends the lock
    }
  }
  BaseTurn(const BaseTurn&) = delete;
  BaseTurn& operator=(const BaseTurn&) = delete;

 private:
  static constexpr uint64_t kTurnPatienceUs = 1'000'000;
  static constexpr uint64_t kTurnPollUs = 1'000;
  int fd_;
};

// The fallback for a user whose directory in `base` another user has taken: one of the user's
// own already there, or a new one under a random name that no other user can know ahead.
Claim claimFallback(int base, const std::string& basePath, const std::string& taken) {
  const std::string prefix = "velsim-" + std::to_string(geteuid()) + "-";
  const BaseTurn turn(base);
  const std::vector<Fallback> found = fallbacksIn(base, prefix);
  if (!found.empty()) {
    const auto inUse = std::find_if(found.begin(), found.end(),
                                    [](const Fallback& fallback) { return fallback.inUse; });
    const std::string& name = inUse != found.end() ? inUse->name : found.front().name;
    return claimDirectory(base, name.c_str(), basePath + "/" + name);
  }
  // A name another user took since it was drawn is drawn anew; a few draws only guard against
  // the odd.
  for (int attempt = 0; attempt < kFallbackAttempts; ++attempt) {
    const std::optional<std::string> token = newToken();
    if (!token) {
      reportOnce(Problem::kNoFallback, taken + ", and no fallback: no random name could be drawn");
      return unusable();
    }
    const std::string name = prefix + *token;
    Claim claim = claimDirectory(base, name.c_str(), inDirectory(basePath, name));
    if (claim.kind != Claim::kTaken) {
      return claim;
    }
  }
  reportOnce(Problem::kNoFallback, taken + ", and other users take every fallback too");
  return unusable();
}

// A fallback of the user's that a process uses: later processes go on with it, even once the
// user's own directory is free again, so that the user's programs stay on one bus.
std::optional<std::string> fallbackInUse(int base) {
  const std::string prefix = "velsim-" + std::to_string(geteuid()) + "-";
  for (const Fallback& fallback : fallbacksIn(base, prefix)) {
    if (fallback.inUse) {
      return fallback.name;
    }
  }
  return std::nullopt;
}

}  // namespace

ObjectDirectory::ObjectDirectory(intptr_t handle, std::string path)
    : handle_(handle), path_(std::move(path)) {}

ObjectDirectory::ObjectDirectory(ObjectDirectory&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      path_(std::move(other.path_)),
      others_(std::move(other.others_)) {}

ObjectDirectory& ObjectDirectory::operator=(ObjectDirectory&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) {
      close(descriptorOf(handle_));
    }
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
    others_ = std::move(other.others_);
  }
  return *this;
}

ObjectDirectory::~ObjectDirectory() {
  if (handle_ >= 0) {
    close(descriptorOf(handle_));
  }
}

std::optional<ObjectDirectory> ObjectDirectory::at(const std::string& path) {
  const Claim claim = claimDirectory(AT_FDCWD, path.c_str(), path);
  if (claim.kind == Claim::kTaken) {
    reportOnce(Problem::kForeignOwner, path + " belongs to " + ownerText(claim.owner));
  }
  if (claim.kind != Claim::kOurs) {
    return std::nullopt;
  }
  return ObjectDirectory(claim.fd, claim.path);
}

std::optional<ObjectDirectory> ObjectDirectory::ofUser(const std::string& base) {
  const int baseFd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (baseFd < 0) {
    reportSystem("cannot open " + base, errno);
    return std::nullopt;
  }
  const std::string name = "velsim-" + std::to_string(geteuid());
  removeEarlierLayout(baseFd, name + "-");
  std::vector<std::string> others;
  Claim claim = unusable();
  if (const std::optional<std::string> inUse = fallbackInUse(baseFd)) {
    claim = claimDirectory(baseFd, inUse->c_str(), base + "/" + *inUse);
  } else {
    claim = claimDirectory(baseFd, name.c_str(), base + "/" + name);
    if (claim.kind == Claim::kTaken) {
      const std::string taken = claim.path + " belongs to " + ownerText(claim.owner);
      claim = claimFallback(baseFd, base, taken);
      if (claim.kind == Claim::kOurs) {
        reportOnce(Problem::kForeignOwner,
                   taken + "; this user's objects are in the fallback " + claim.path);
      }
    }
  }
  // Where else this user's objects may lie, for a look whether a bus is in use there too.
  for (const Fallback& fallback : fallbacksIn(baseFd, name + "-")) {
    if (claim.kind == Claim::kOurs && base + "/" + fallback.name != claim.path) {
      others.push_back(base + "/" + fallback.name);
    }
  }
  if (claim.kind == Claim::kOurs && claim.path != base + "/" + name) {
    others.push_back(base + "/" + name);
  }
  close(baseFd);
  if (claim.kind != Claim::kOurs) {
    return std::nullopt;
  }
  ObjectDirectory directory(claim.fd, claim.path);
  directory.others_ = std::move(others);
  return directory;
}

std::vector<std::string> ObjectDirectory::othersHolding(const std::string& name) const {
  std::vector<std::string> holding;
  for (const std::string& other : others_) {
    const int dir = open(other.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (dir < 0) {
      continue;
    }
    // Only a directory of this user's says anything of this user's buses.
    if (fstat(dir, &info) == 0 && info.st_uid == geteuid() &&
        fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        heldByAProcess(dir, name.c_str())) {
      holding.push_back(inDirectory(other, name));
    }
    close(dir);
  }
  return holding;
}

std::optional<ObjectDirectory> ObjectDirectory::ofCurrentUser() {
#if defined(__linux__)
  const char* base = "/dev/shm";
#else
  const char* base = "/tmp";
#endif
  return ofUser(base);
}

std::string ObjectDirectory::pathOf(const std::string& name) const { return path_ + "/" + name; }

std::string removalCommand(const std::string& path) { return "rm " + path; }

SharedObject::~SharedObject() {
  if (handle_ >= 0) {
    close(descriptorOf(handle_));
  }
}

void SharedObject::adopt(intptr_t handle, std::string path) {
  if (handle_ >= 0) {
    close(descriptorOf(handle_));
  }
  handle_ = handle;
  path_ = std::move(path);
  unpublished_ = false;
}

SharedObject::Result SharedObject::create(const ObjectDirectory& directory, const std::string& name,
                                          SharedObject& created) {
  const int dir = descriptorOf(directory.handle());
  const std::string path = directory.path() + "/" + name;
  const int fd = openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        kOwnerReadWrite);
  if (fd < 0) {
    if (errno == EEXIST) {
      return Result::kExists;
    }
    reportSystem("cannot create " + path, errno);
    return Result::kFailed;
  }
  created.adopt(fd, path);
  // The mode of open is filtered by the file-creation mask; this is not.
  if (fchmod(fd, kOwnerReadWrite) != 0) {
    reportSystem("cannot make " + path + " owner-only", errno);
    created.adopt(-1, {});
    unlinkat(dir, name.c_str(), 0);
    return Result::kFailed;
  }
  return Result::kOk;
}

namespace {

// Opens `name` in the directory with `flags` (O_NOFOLLOW and O_CLOEXEC are added): its
// descriptor, or -1 with `failure` said.
int openObjectAt(const ObjectDirectory& directory, const std::string& name, int flags,
                 SharedObject::Result& failure) {
  const int fd = openat(descriptorOf(directory.handle()), name.c_str(),
                        flags | O_NOFOLLOW | O_CLOEXEC, kOwnerReadWrite);
  if (fd < 0) {
    const int error = errno;
    failure = error == EACCES   ? SharedObject::Result::kDenied
              : error == ENOENT ? SharedObject::Result::kNotFound
                                : SharedObject::Result::kFailed;
    if (error != EACCES && error != ENOENT) {
      reportSystem("cannot open " + directory.path() + "/" + name, error);
    }
  }
  return fd;
}

}  // namespace

SharedObject::Result SharedObject::openOrCreate(const ObjectDirectory& directory,
                                                const std::string& name, SharedObject& opened) {
  Result failure = Result::kOk;
  const int fd = openObjectAt(directory, name, O_RDWR | O_CREAT, failure);
  if (fd >= 0) {
    opened.adopt(fd, directory.path() + "/" + name);
  }
  return failure;
}

SharedObject::Result SharedObject::open(const ObjectDirectory& directory, const std::string& name,
                                        Access access, SharedObject& opened) {
  Result failure = Result::kOk;
  const int fd =
      openObjectAt(directory, name, access == Access::kReadOnly ? O_RDONLY : O_RDWR, failure);
  if (fd >= 0) {
    opened.adopt(fd, directory.path() + "/" + name);
  }
  return failure;
}

SharedObject::Result SharedObject::createUnpublished(const ObjectDirectory& directory,
                                                     const std::string& name,
                                                     SharedObject& created) {
#if defined(O_TMPFILE)
  // A file of the directory that has no name until it is linked: none can open it before, and
  // it goes with its last opening when its maker dies first.
  const int dir = descriptorOf(directory.handle());
  const int fd = openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kOwnerReadWrite);
  if (fd >= 0) {
    created.adopt(fd, directory.path() + "/" + name + " (being made)");
    created.unpublished_ = true;
    // The mode of open is filtered by the file-creation mask; this is not.
    if (fchmod(fd, kOwnerReadWrite) != 0) {
      reportSystem("cannot make " + created.path() + " owner-only", errno);
      created.adopt(-1, {});
      return Result::kFailed;
    }
    return Result::kOk;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    reportSystem("cannot create an object in " + directory.path(), errno);
    return Result::kFailed;
  }
#endif
  // A file system without such files: the object has its name from the start.
  return create(directory, name, created);
}

SharedObject::Result SharedObject::publish(const ObjectDirectory& directory,
                                           const std::string& name) {
  if (!unpublished_) {
    return Result::kOk;
  }
  const int dir = descriptorOf(directory.handle());
  const std::string path = directory.path() + "/" + name;
  // Linking a file that has no name through /proc needs no privilege, unlike AT_EMPTY_PATH.
  const std::string self = "/proc/self/fd/" + std::to_string(descriptorOf(handle_));
  if (linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) != 0 &&
      linkat(descriptorOf(handle_), "", dir, name.c_str(), AT_EMPTY_PATH) != 0) {
    if (errno == EEXIST) {
      return Result::kExists;
    }
    reportSystem("cannot give " + path + " its name", errno);
    return Result::kFailed;
  }
  unpublished_ = false;
  path_ = path;
  return Result::kOk;
}

SharedObject::Result SharedObject::replace(const ObjectDirectory& directory,
                                           const std::string& name, const SharedObject& stale) {
  // Locking the holders' byte for writing, on this process's opening of the stale object, is
  // refused while any process holds it, and shuts out every other replacer until this one ends
  // with the opening.
  struct flock lock = byteLock(kHoldersOffset, F_WRLCK);
  if (fcntl(descriptorOf(stale.handle_), kSetLock, &lock) != 0) {
    return errno == EAGAIN || errno == EACCES ? Result::kDenied : Result::kFailed;
  }
  const int dir = descriptorOf(directory.handle());
  struct stat found {};
  struct stat held {};
  Result result = Result::kExists;
  if (fstatat(dir, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 &&
      fstat(descriptorOf(stale.handle_), &held) == 0 && found.st_dev == held.st_dev &&
      found.st_ino == held.st_ino) {
    unlinkat(dir, name.c_str(), 0);
    result = publish(directory, name);
  }
  lock.l_type = F_UNLCK;
  fcntl(descriptorOf(stale.handle_), kSetLock, &lock);
  return result;
}

void SharedObject::remove(const ObjectDirectory& directory, const std::string& name) {
  unlinkat(descriptorOf(directory.handle()), name.c_str(), 0);
}

std::optional<uint64_t> SharedObject::trustedSize() const {
  struct stat info {};
  if (fstat(descriptorOf(handle_), &info) != 0) {
    reportSystem("cannot inspect " + path_, errno);
    return std::nullopt;
  }
  if (info.st_uid != geteuid()) {
    reportOnce(Problem::kForeignOwner, path_ + " belongs to " + ownerText(info.st_uid));
    return std::nullopt;
  }
  if ((info.st_mode & kGroupAndOthers) != 0) {
    reportOnce(Problem::kOpenToOthers, path_ + " gives group or others access (mode " +
                                           modeText(info.st_mode) +
                                           "); only its owner may have any");
    return std::nullopt;
  }
  return static_cast<uint64_t>(info.st_size);
}

bool SharedObject::reserve(uint64_t size) {
  // ftruncate alone reserves nothing: on a full file system the first touch of a page that
  // has no room would end the process with SIGBUS, perhaps holding the bus.
  const int error = posix_fallocate(descriptorOf(handle_), 0, static_cast<off_t>(size));
  if (error != 0) {
    reportSystem("no room for " + std::to_string(size) + " bytes of " + path_, error);
    return false;
  }
  return true;
}

bool SharedObject::setAccess(Access access) {
  return fchmod(descriptorOf(handle_), access == Access::kReadOnly ? S_IRUSR : kOwnerReadWrite) ==
         0;
}

void* SharedObject::map(size_t size) const {
  void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptorOf(handle_), 0);
  return address == MAP_FAILED ? nullptr : address;
}

void SharedObject::unmap(void* address, size_t size) { munmap(address, size); }

}  // namespace Vel::Sim::Platform
