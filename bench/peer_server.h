#pragma once

namespace VelBench::Peer {

// The peer process's side: opens its channel, then serves the commands of peer_protocol.h that
// arrive on commandFd, answering on answerFd, until they end. Returns the exit status.
int runPeer(int commandFd, int answerFd);

}  // namespace VelBench::Peer
