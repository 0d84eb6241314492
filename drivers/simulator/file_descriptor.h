#pragma once

#include <sys/stat.h>
#include <unistd.h>

namespace Vel::Sim {

// A file descriptor that is closed when it goes; a negative one (a failed open) is kept as is.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Whether a shared-memory object belongs to this user and nobody else may touch it, which is
// what the simulator trusts.
inline bool ownedAndPrivate(const struct stat& info) {
  return info.st_uid == geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

}  // namespace Vel::Sim
