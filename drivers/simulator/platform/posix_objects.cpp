// Shared-memory objects as POSIX offers them: files in a directory of the user's own, on Linux
// in /dev/shm, a tmpfs. Every directory is opened with O_NOFOLLOW and checked, and every object
// reached through openat from it, so that no name another user controls is ever followed.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/platform.h"
#include "platform/posix_random.h"

namespace Vel::Sim::Platform {

namespace {

constexpr mode_t kOwnerReadWrite = S_IRUSR | S_IWUSR;
constexpr mode_t kOwnerOnlyDirectory = S_IRWXU;
constexpr mode_t kGroupAndOthers = S_IRWXG | S_IRWXO;
constexpr const char* kFallbackTokenFile = ".velsim-fallback";
constexpr size_t kTokenBytes = 16;
// The kept token's name may have been taken since it showed; a new token's cannot be known
// ahead, so the second try is the last one needed, and a few more only guard against the odd.
constexpr int kFallbackAttempts = 4;

int descriptorOf(intptr_t handle) { return static_cast<int>(handle); }

std::string modeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string ownerText(uid_t owner) { return "uid " + std::to_string(owner); }

void reportSystem(const std::string& what, int error) {
  reportOnce(error == ENOSPC ? Problem::kNoSpace : Problem::kSystem,
             what + ": " + std::strerror(error));
}

void closeDescriptor(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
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

bool isToken(const std::string& text) {
  return text.size() == 2 * kTokenBytes &&
         text.find_first_not_of("0123456789abcdef") == std::string::npos;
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

std::string readToken(int fd) {
  char text[2 * kTokenBytes + 2] = {};
  const ssize_t got = pread(fd, text, sizeof text - 1, 0);
  std::string token(text, got > 0 ? static_cast<size_t>(got) : 0);
  if (!token.empty() && token.back() == '\n') {
    token.pop_back();
  }
  return token;
}

bool writeToken(int fd, const std::string& token) {
  const std::string line = token + "\n";
  return ftruncate(fd, 0) == 0 &&
         pwrite(fd, line.data(), line.size(), 0) == static_cast<ssize_t>(line.size());
}

// The file that keeps the fallback's token, open and locked against the user's other
// processes; -1 (the reason reported) when the home is not the user's alone.
int lockTokenFile(const std::string& home, const std::string& taken) {
  const std::string why = taken + ", and no fallback: ";
  if (home.empty() || home.front() != '/') {
    reportOnce(Problem::kNoFallback, why + "$HOME names no folder to keep its token in");
    return -1;
  }
  const int homeFd = open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat info {};
  if (homeFd < 0 || fstat(homeFd, &info) != 0 || info.st_uid != geteuid() ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    if (homeFd >= 0) {
      close(homeFd);
    }
    reportOnce(Problem::kNoFallback, why + home + " is not this user's alone");
    return -1;
  }
  int fd = openat(homeFd, kFallbackTokenFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                  kOwnerReadWrite);
  close(homeFd);
  const std::string path = home + "/" + kFallbackTokenFile;
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & kGroupAndOthers) != 0) {
    closeDescriptor(fd);
    reportOnce(Problem::kNoFallback, why + path + " is no file of this user's alone");
    return -1;
  }
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      closeDescriptor(fd);
      reportOnce(Problem::kNoFallback, why + path + " cannot be locked");
      return -1;
    }
  }
  return fd;
}

// The fallback for a user whose directory in `base` another user has taken. The user's
// processes take turns on the token file, so that they all agree on one directory.
Claim claimFallback(int base, const std::string& basePath, const std::string& home,
                    const std::string& taken) {
  int tokenFd = lockTokenFile(home, taken);
  if (tokenFd < 0) {
    return unusable();
  }
  Claim claim = unusable();
  const std::string namePrefix = "velsim-" + std::to_string(geteuid()) + "-";
  const std::string pathPrefix = basePath + "/";
  std::string token = readToken(tokenFd);
  for (int attempt = 0; attempt < kFallbackAttempts; ++attempt) {
    if (!isToken(token)) {
      const std::optional<std::string> made = newToken();
      if (!made || !writeToken(tokenFd, *made)) {
        reportOnce(Problem::kNoFallback, taken + ", and no fallback: no new token could be kept");
        break;
      }
      token = *made;
    }
    const std::string name = namePrefix + token;
    claim = claimDirectory(base, name.c_str(), pathPrefix + name);
    if (claim.kind != Claim::kTaken) {
      break;
    }
    token.clear();
  }
  if (claim.kind == Claim::kTaken) {
    reportOnce(Problem::kNoFallback, taken + ", and other users take every fallback too");
    claim = unusable();
  }
  close(tokenFd);
  return claim;
}

}  // namespace

ObjectDirectory::ObjectDirectory(intptr_t handle, std::string path)
    : handle_(handle), path_(std::move(path)) {}

ObjectDirectory::ObjectDirectory(ObjectDirectory&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

ObjectDirectory& ObjectDirectory::operator=(ObjectDirectory&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) {
      close(descriptorOf(handle_));
    }
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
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

std::optional<ObjectDirectory> ObjectDirectory::ofUser(const std::string& base,
                                                       const std::string& home) {
  const int baseFd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (baseFd < 0) {
    reportSystem("cannot open " + base, errno);
    return std::nullopt;
  }
  const std::string name = "velsim-" + std::to_string(geteuid());
  Claim claim = claimDirectory(baseFd, name.c_str(), base + "/" + name);
  if (claim.kind == Claim::kTaken) {
    const std::string taken = claim.path + " belongs to " + ownerText(claim.owner);
    claim = claimFallback(baseFd, base, home, taken);
    if (claim.kind == Claim::kOurs) {
      reportOnce(Problem::kForeignOwner, taken + "; this user's objects are in the fallback " +
                                             base + "/" + name + "-<the token in " + home + "/" +
                                             kFallbackTokenFile + ">");
    }
  }
  close(baseFd);
  if (claim.kind != Claim::kOurs) {
    return std::nullopt;
  }
  return ObjectDirectory(claim.fd, claim.path);
}

std::optional<ObjectDirectory> ObjectDirectory::ofCurrentUser() {
  const char* home = std::getenv("HOME");
#if defined(__linux__)
  const char* base = "/dev/shm";
#else
  const char* base = "/tmp";
#endif
  return ofUser(base, home == nullptr ? "" : home);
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
    failure = errno == EACCES ? SharedObject::Result::kDenied : SharedObject::Result::kFailed;
    if (errno != EACCES) {
      reportSystem("cannot open " + directory.path() + "/" + name, errno);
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
