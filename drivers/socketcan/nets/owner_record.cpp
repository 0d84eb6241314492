#include "nets/owner_record.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "config/notice.h"

namespace Vel::SocketCan::OwnerRecord {

namespace {

// Longer than any mark: a record that says more is no record of ours.
constexpr size_t kMaxRecord = 96;

// An abstract socket name ("\0" and the text) of at most a socket address's length.
bool bindAbstract(int fd, const std::string& name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (name.size() + 1 > sizeof address.sun_path) {
    return false;
  }
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

// This process's liveness mark, bound on first use and kept until the process ends. A child
// made by fork has its own: the parent's socket is closed in it, so that it cannot keep a
// dead parent's ownership alive.
class Liveness {
 public:
  static Liveness& instance() {
    static Liveness* const mark = [] {
      auto* made = new Liveness;  // outlives handles closed while the process ends
      pthread_atfork(nullptr, nullptr, [] { Liveness::instance().forget(); });
      return made;
    }();
    return *mark;
  }

  // The mark's name, or empty when no socket could be bound.
  std::string name() {
    const std::lock_guard<std::mutex> guard(lock_);
    if (fd_ < 0) {
      std::random_device random;
      char text[64];
      std::snprintf(text, sizeof text, "velcan-socketcan/%ld/%08x%08x", static_cast<long>(getpid()),
                    random(), random());
      const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if (fd >= 0 && bindAbstract(fd, text)) {
        fd_ = fd;
        name_ = text;
      } else if (fd >= 0) {
        close(fd);
      }
    }
    return name_;
  }

  // Another process's mark is bound as long as that process lives.
  static bool alive(const std::string& mark) {
    if (mark.rfind("velcan-socketcan/", 0) != 0) {
      return false;
    }
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      return true;  // cannot tell: the record stands
    }
    const bool free = bindAbstract(fd, mark);
    const bool inUse = !free && errno == EADDRINUSE;
    close(fd);
    return inUse;
  }

 private:
  void forget() {
    // In the child of a fork, which has no other thread yet.
    if (fd_ >= 0) {
      close(fd_);
    }
    fd_ = -1;
    name_.clear();
  }

  std::mutex lock_;
  int fd_ = -1;
  std::string name_;
};

std::string runDirectory() {
  const char* set = std::getenv("VEL_SOCKETCAN_RUN_DIR");
  return set != nullptr && *set != '\0' ? set : "/tmp/velcan-socketcan";
}

// The interfaces of one network namespace are not those of another: the record's name says
// which namespace it belongs to.
std::string namespaceTag() {
  struct stat info {};
  return stat("/proc/self/ns/net", &info) == 0 ? std::to_string(info.st_ino) : "0";
}

// The interface's record, opened and locked; -1 when it cannot be.
int openLocked(const std::string& interface) {
  const std::string folder = runDirectory();
  if (mkdir(folder.c_str(), 01777) == 0) {
    chmod(folder.c_str(), 01777);  // the mode of mkdir passes through the umask
  }
  const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory < 0) {
    notice(folder + ": cannot hold the owners of interfaces (" + std::strerror(errno) +
           "); ownership holds within this process only");
    return -1;
  }
  const std::string file = namespaceTag() + "-" + interface + ".owner";
  int fd = openat(directory, file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) {
    struct stat info {};
    if (fstat(fd, &info) == 0 && info.st_uid == geteuid() && (info.st_mode & 0777) != 0666) {
      fchmod(fd, 0666);  // every user's programs share the interface
    }
  }
  close(directory);
  if (fd < 0 || flock(fd, LOCK_EX) != 0) {
    notice(folder + "/" + file + ": cannot be used (" + std::strerror(errno) +
           "); ownership holds within this process only");
    if (fd >= 0) {
      close(fd);
    }
    return -1;
  }
  return fd;
}

std::string readRecord(int fd) {
  char text[kMaxRecord + 1];
  const ssize_t got = pread(fd, text, sizeof text, 0);
  if (got <= 0 || static_cast<size_t>(got) > kMaxRecord) {
    return {};
  }
  std::string record(text, static_cast<size_t>(got));
  const size_t end = record.find('\n');
  return end == std::string::npos ? std::string() : record.substr(0, end);
}

void writeRecord(int fd, const std::string& mark) {
  const std::string text = mark.empty() ? std::string() : mark + "\n";
  if (ftruncate(fd, 0) == 0 && !text.empty()) {
    static_cast<void>(pwrite(fd, text.data(), text.size(), 0));
  }
}

// The record's lock for one call.
class Locked {
 public:
  explicit Locked(const std::string& interface) : fd_(openLocked(interface)) {}
  ~Locked() {
    if (fd_ >= 0) {
      close(fd_);  // and with it the lock
    }
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  bool usable() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool holdOrTake(const std::string& interface) {
  const std::string self = Liveness::instance().name();
  const Locked record(interface);
  if (!record.usable() || self.empty()) {
    return true;
  }
  const std::string owner = readRecord(record.fd());
  if (owner == self) {
    return true;
  }
  if (!owner.empty() && Liveness::alive(owner)) {
    return false;
  }
  writeRecord(record.fd(), self);
  return true;
}

void take(const std::string& interface) {
  const std::string self = Liveness::instance().name();
  const Locked record(interface);
  if (record.usable() && !self.empty()) {
    writeRecord(record.fd(), self);
  }
}

void release(const std::string& interface) {
  const std::string self = Liveness::instance().name();
  const Locked record(interface);
  if (record.usable() && !self.empty() && readRecord(record.fd()) == self) {
    writeRecord(record.fd(), {});
  }
}

}  // namespace Vel::SocketCan::OwnerRecord
