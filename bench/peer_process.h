#pragma once

#include <sys/types.h>

#include <cstddef>

#include "peer_protocol.h"

namespace VelBench::Peer {

// The parent's end of a peer process: a fresh process running this same program, so that it
// shares nothing with the parent but the simulator's bus. Throws std::runtime_error when the
// peer cannot be started or cannot open its channel.
class PeerProcess {
 public:
  explicit PeerProcess(const char* program);
  ~PeerProcess();  // asks the peer to quit and waits for it
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // One byte each way; false when the pipe broke.
  bool write(char byte);
  bool read(char& byte);
  // Exactly size bytes, blocking; false when the pipe broke.
  bool readExactly(void* into, std::size_t size);

 private:
  pid_t pid_ = -1;
  int commandFd_ = -1;
  int answerFd_ = -1;
};

// The peer's side: serves commands until kQuit or a closed pipe. Returns the exit status.
int runPeer(int commandFd, int answerFd);

}  // namespace VelBench::Peer
