// What the peer process does alike on every system: the buffered reads of its output.
#include <chrono>
#include <cstring>

#include "peer_process.h"

namespace Vel::TestSupport {

long long PeerProcess::nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

long long PeerProcess::deadlineAfter(int timeoutMs) {
  return timeoutMs < 0 ? kNoTimeout : nowMs() + timeoutMs;
}

bool PeerProcess::readExactly(void* into, std::size_t size, int timeoutMs) {
  const long long deadline = deadlineAfter(timeoutMs);
  while (buffered_.size() < size) {
    if (!fill(deadline)) {
      return false;
    }
  }
  std::memcpy(into, buffered_.data(), size);
  buffered_.erase(0, size);
  return true;
}

std::string PeerProcess::readLine(int timeoutMs) {
  const long long deadline = deadlineAfter(timeoutMs);
  std::size_t end = std::string::npos;
  while ((end = buffered_.find('\n')) == std::string::npos) {
    if (!fill(deadline)) {
      return {};
    }
  }
  // A Windows peer's text-mode output ends its lines with CR LF.
  const std::size_t length = end > 0 && buffered_[end - 1] == '\r' ? end - 1 : end;
  std::string line = buffered_.substr(0, length);
  buffered_.erase(0, end + 1);
  return line;
}

}  // namespace Vel::TestSupport
