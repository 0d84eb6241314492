#include "raw_terminal.h"

#include <cstdio>

#ifndef _WIN32
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#else
#include <windows.h>

#include <algorithm>
#include <chrono>
#endif

namespace velcan {

namespace {
// Another screen, so that what the shell showed is there again afterwards; no cursor.
constexpr const char* kEnterScreen = "\x1b[?1049h\x1b[?25l";
constexpr const char* kLeaveScreen = "\x1b[?25h\x1b[?1049l";

// Home, each line over the one there and the rest of it cleared, then everything below.
void drawWithEscapes(const std::vector<std::string>& lines) {
  std::string text = "\x1b[H";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += lines[i] + (i + 1 < lines.size() ? "\x1b[K\n" : "\x1b[K");
  }
  text += "\x1b[J";
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}
}  // namespace

#ifndef _WIN32

struct RawTerminal::Saved {
  termios settings;
};

namespace {
// Nothing to do but be there: a handled signal, unlike an ignored one, ends poll(). The signal
// may reach another thread instead; the view then sees the new size at its next look.
extern "C" void noteResize(int /*signal*/) {}
struct sigaction resizeBefore {};
}  // namespace

RawTerminal::RawTerminal(Drawing /*drawing*/) {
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
  struct sigaction resize {};
  resize.sa_handler = noteResize;
  sigemptyset(&resize.sa_mask);
  // poll() ends at a handled signal whatever SA_RESTART says; the other threads' calls go on.
  resize.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &resize, &resizeBefore);
  std::fputs(kEnterScreen, stdout);
  std::fflush(stdout);
}

RawTerminal::~RawTerminal() {
  sigaction(SIGWINCH, &resizeBefore, nullptr);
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

std::optional<int> RawTerminal::columns() const {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
    return std::nullopt;
  }
  return size.ws_col;
}

void RawTerminal::draw(const std::vector<std::string>& lines) { drawWithEscapes(lines); }

#else

// Keys come as console input records, among others (focus, mouse, size); the console's handle
// is signalled while any record waits, so the records are read only when there are some, and a
// read never blocks.
struct RawTerminal::Saved {
  HANDLE input = nullptr;
  DWORD mode = 0;
  bool keys = false;  // input is a console, whose mode is saved
  HANDLE output = nullptr;
  DWORD outputMode = 0;
  bool console = false;  // output is a console, whose mode and cursor are saved
  CONSOLE_CURSOR_INFO cursor{};
  std::size_t drawnRows = 0;  // of the last view drawn through the console's calls
};

RawTerminal::RawTerminal(Drawing drawing) : m_saved(std::make_unique<Saved>()) {
  Saved& saved = *m_saved;
  saved.input = GetStdHandle(STD_INPUT_HANDLE);
  if (saved.input != INVALID_HANDLE_VALUE && saved.input != nullptr &&
      GetConsoleMode(saved.input, &saved.mode) != 0) {
    saved.keys = true;
    // Keys one at a time and unseen; processed input keeps Ctrl-C a signal to the handler.
    const DWORD raw = (saved.mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                      ENABLE_PROCESSED_INPUT;
    m_keys = SetConsoleMode(saved.input, raw) != 0;
  }
  saved.output = GetStdHandle(STD_OUTPUT_HANDLE);
  saved.console = saved.output != INVALID_HANDLE_VALUE && saved.output != nullptr &&
                  GetConsoleMode(saved.output, &saved.outputMode) != 0 &&
                  GetConsoleCursorInfo(saved.output, &saved.cursor) != 0;
  // A console that refuses virtual-terminal processing would print the escapes as text.
  m_escapes =
      !saved.console || (drawing == Drawing::kEscapesWhereTaken &&
                         SetConsoleMode(saved.output, saved.outputMode | ENABLE_PROCESSED_OUTPUT |
                                                          ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0);
  if (m_escapes) {
    std::fputs(kEnterScreen, stdout);
    std::fflush(stdout);
  } else {
    CONSOLE_CURSOR_INFO hidden = saved.cursor;
    hidden.bVisible = FALSE;
    SetConsoleCursorInfo(saved.output, &hidden);
  }
}

RawTerminal::~RawTerminal() {
  const Saved& saved = *m_saved;
  if (m_escapes) {
    std::fputs(kLeaveScreen, stdout);
    std::fflush(stdout);
  } else {
    // The last view stays in the window, and what comes after it starts on the line below.
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (GetConsoleScreenBufferInfo(saved.output, &screen) != 0) {
      const auto below = static_cast<SHORT>(std::min<int>(
          screen.srWindow.Top + static_cast<int>(saved.drawnRows), screen.dwSize.Y - 1));
      SetConsoleCursorPosition(saved.output, COORD{0, below});
    }
    SetConsoleCursorInfo(saved.output, &saved.cursor);
  }
  if (saved.console) {
    SetConsoleMode(saved.output, saved.outputMode);
  }
  if (saved.keys) {
    SetConsoleMode(saved.input, saved.mode);
  }
}

void RawTerminal::draw(const std::vector<std::string>& lines) {
  if (m_escapes) {
    drawWithEscapes(lines);
    return;
  }
  const HANDLE output = m_saved->output;
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (GetConsoleScreenBufferInfo(output, &screen) == 0) {
    return;
  }
  const int width = screen.dwSize.X;
  const int top = screen.srWindow.Top;
  const int height = std::min<int>(screen.srWindow.Bottom + 1, screen.dwSize.Y) - top;
  const int shown = std::min<int>(static_cast<int>(lines.size()), height);
  DWORD done = 0;
  int lastLength = 0;
  for (int row = 0; row < shown; ++row) {
    const std::string& line = lines[static_cast<std::size_t>(row)];
    const int length = std::min<int>(static_cast<int>(line.size()), width);
    const COORD at{0, static_cast<SHORT>(top + row)};
    WriteConsoleOutputCharacterA(output, line.data(), static_cast<DWORD>(length), at, &done);
    FillConsoleOutputCharacterA(output, ' ', static_cast<DWORD>(width - length),
                                COORD{static_cast<SHORT>(length), at.Y}, &done);
    lastLength = length;
  }
  FillConsoleOutputCharacterA(output, ' ', static_cast<DWORD>(width * (height - shown)),
                              COORD{0, static_cast<SHORT>(top + shown)}, &done);
  m_saved->drawnRows = static_cast<std::size_t>(shown);
  if (shown > 0) {
    SetConsoleCursorPosition(output, COORD{static_cast<SHORT>(std::min(lastLength, width - 1)),
                                           static_cast<SHORT>(top + shown - 1)});
  }
}

std::optional<char> RawTerminal::readKey(int timeoutMs) {
  if (!m_keys) {
    Sleep(static_cast<DWORD>(timeoutMs));
    return std::nullopt;
  }
  const Saved& saved = *m_saved;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (WaitForSingleObject(saved.input, static_cast<DWORD>(left > 0 ? left : 0)) !=
        WAIT_OBJECT_0) {
      return std::nullopt;
    }
    DWORD waiting = 0;
    if (GetNumberOfConsoleInputEvents(saved.input, &waiting) == 0 || waiting == 0) {
      return std::nullopt;
    }
    INPUT_RECORD record{};
    DWORD got = 0;
    if (ReadConsoleInputA(saved.input, &record, 1, &got) == 0 || got != 1) {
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

std::optional<int> RawTerminal::columns() const {
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &screen) == 0) {
    return std::nullopt;
  }
  const int columns = screen.srWindow.Right - screen.srWindow.Left + 1;
  return columns > 0 ? std::optional<int>(columns) : std::nullopt;
}

#endif

}  // namespace velcan
