#pragma once

#include <string>
#include <vector>

#include "peer_process.h"

// Ways to run the test peer (vel_sim_peer) other than directly, for the cross-process tests.
namespace Vel::SimTest {

using TestSupport::PeerProcess;

// The other process: an application of its own on this process's bus (see peer_main.cpp).
inline constexpr const char* kPeer = VEL_SIM_PEER_PATH;

// The peer with `arguments`, run by the shell `script`, in which "$0" "$@" stand for the peer
// and its arguments: "exec \"$0\" \"$@\" 2>&1" runs it with its standard error on its output.
inline PeerProcess peerThroughShell(const std::string& script,
                                    const std::vector<std::string>& arguments,
                                    const PeerProcess::Environment& environment = {}) {
  std::vector<std::string> words = {"-c", script, kPeer};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return PeerProcess("/bin/sh", words, environment);
}

// Every line the peer writes until it ends.
inline std::vector<std::string> linesOf(PeerProcess& peer) {
  std::vector<std::string> lines;
  for (std::string line = peer.readLine(); !line.empty(); line = peer.readLine()) {
    lines.push_back(line);
  }
  return lines;
}

}  // namespace Vel::SimTest
