#include "raw_terminal.h"

#include <cstdio>

#ifndef _WIN32
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#else
#include <chrono>
#include <thread>
#endif

namespace velcan {

namespace {
// Another screen, so that what the shell showed is there again afterwards; no cursor.
constexpr const char* kEnterScreen = "\x1b[?1049h\x1b[?25l";
constexpr const char* kLeaveScreen = "\x1b[?25h\x1b[?1049l";
}  // namespace

#ifndef _WIN32

struct RawTerminal::Saved {
  termios settings;
};

RawTerminal::RawTerminal() {
  if (isatty(STDIN_FILENO) != 0) {
    termios settings{};
    if (tcgetattr(STDIN_FILENO, &settings) == 0) {
      m_saved = std::make_unique<Saved>(Saved{settings});
      // Keys one at a time and unseen; Ctrl-C still signals.
      settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      settings.c_cc[VMIN] = 0;
      settings.c_cc[VTIME] = 0;
      m_keys = tcsetattr(STDIN_FILENO, TCSANOW, &settings) == 0;
    }
  }
  std::fputs(kEnterScreen, stdout);
  std::fflush(stdout);
}

RawTerminal::~RawTerminal() {
  std::fputs(kLeaveScreen, stdout);
  std::fflush(stdout);
  if (m_saved != nullptr) {
    tcsetattr(STDIN_FILENO, TCSANOW, &m_saved->settings);
  }
}

std::optional<char> RawTerminal::readKey(int timeoutMs) {
  if (!m_keys) {
    poll(nullptr, 0, timeoutMs);
    return std::nullopt;
  }
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, timeoutMs) <= 0) {
    return std::nullopt;
  }
  char key = 0;
  if (read(STDIN_FILENO, &key, 1) != 1) {
    return std::nullopt;
  }
  return key;
}

std::optional<int> RawTerminal::rows() const {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) {
    return std::nullopt;
  }
  return size.ws_row;
}

#else

// The Windows console gets the screen but no keys: q, p and c need a POSIX terminal.
struct RawTerminal::Saved {};

RawTerminal::RawTerminal() {
  std::fputs(kEnterScreen, stdout);
  std::fflush(stdout);
}

RawTerminal::~RawTerminal() {
  std::fputs(kLeaveScreen, stdout);
  std::fflush(stdout);
}

std::optional<char> RawTerminal::readKey(int timeoutMs) {
  std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
  return std::nullopt;
}

std::optional<int> RawTerminal::rows() const { return std::nullopt; }

#endif

}  // namespace velcan
