#include "raw_terminal.h"

#include <cstdio>

#ifndef _WIN32
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#else
#include <windows.h>

#include <chrono>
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

// Keys come as console input records, among others (focus, mouse, size); the console's handle
// is signalled while any record waits, so the records are read only when there are some, and a
// read never blocks.
struct RawTerminal::Saved {
  HANDLE input;
  DWORD mode;
};

RawTerminal::RawTerminal() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input != INVALID_HANDLE_VALUE && input != nullptr && GetConsoleMode(input, &mode) != 0) {
    m_saved = std::make_unique<Saved>(Saved{input, mode});
    // Keys one at a time and unseen; processed input keeps Ctrl-C a signal to the handler.
    const DWORD raw = (mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                      ENABLE_PROCESSED_INPUT;
    m_keys = SetConsoleMode(input, raw) != 0;
  }
  std::fputs(kEnterScreen, stdout);
  std::fflush(stdout);
}

RawTerminal::~RawTerminal() {
  std::fputs(kLeaveScreen, stdout);
  std::fflush(stdout);
  if (m_saved != nullptr) {
    SetConsoleMode(m_saved->input, m_saved->mode);
  }
}

std::optional<char> RawTerminal::readKey(int timeoutMs) {
  if (!m_keys) {
    Sleep(static_cast<DWORD>(timeoutMs));
    return std::nullopt;
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (WaitForSingleObject(m_saved->input, static_cast<DWORD>(left > 0 ? left : 0)) !=
        WAIT_OBJECT_0) {
      return std::nullopt;
    }
    DWORD waiting = 0;
    if (GetNumberOfConsoleInputEvents(m_saved->input, &waiting) == 0 || waiting == 0) {
      return std::nullopt;
    }
    INPUT_RECORD record{};
    DWORD got = 0;
    if (ReadConsoleInputA(m_saved->input, &record, 1, &got) == 0 || got != 1) {
      return std::nullopt;
    }
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (record.EventType == KEY_EVENT && key.bKeyDown != 0 && key.uChar.AsciiChar != 0) {
      return key.uChar.AsciiChar;
    }
    if (Clock::now() >= deadline) {
      return std::nullopt;
    }
  }
}

std::optional<int> RawTerminal::rows() const {
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &screen) == 0) {
    return std::nullopt;
  }
  const int rows = screen.srWindow.Bottom - screen.srWindow.Top + 1;
  return rows > 0 ? std::optional<int>(rows) : std::nullopt;
}

#endif

}  // namespace velcan
