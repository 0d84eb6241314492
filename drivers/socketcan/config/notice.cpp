#include "config/notice.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace Vel::SocketCan {

void notice(const std::string& text) {
  static std::mutex lock;
  static std::set<std::string> written;
  const std::lock_guard<std::mutex> guard(lock);
  if (written.insert(text).second) {
    std::fprintf(stderr, "velcan-socketcan: %s\n", text.c_str());
  }
}

}  // namespace Vel::SocketCan
