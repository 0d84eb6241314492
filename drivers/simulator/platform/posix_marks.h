#pragma once

#include <fcntl.h>

// Where the byte-range locks on an object lie: past the content of any object the simulator
// makes, so that they stay apart from any other use of locks on it; low enough for a 32-bit
// file offset.
namespace Vel::Sim::Platform {

#if defined(F_OFD_SETLK)
// Open-file-description locks: they belong to an opening, not to a thread, and no PID namespace
// changes them.
inline constexpr int kSetLock = F_OFD_SETLK;
inline constexpr int kGetLock = F_OFD_GETLK;
#else
inline constexpr int kSetLock = F_SETLK;
inline constexpr int kGetLock = F_GETLK;
#endif

// Numbered marks of a ProcessHold start here.
inline constexpr off_t kMarkOffset = off_t{1} << 30;
// Every process that holds the object locks this byte for reading; a process about to replace
// the object locks it for writing, which only an object that nobody holds allows.
inline constexpr off_t kHoldersOffset = kMarkOffset - 1;

inline struct flock byteLock(off_t at, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = at;
  lock.l_len = 1;
  return lock;
}

}  // namespace Vel::Sim::Platform
