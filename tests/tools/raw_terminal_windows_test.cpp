// The live view's keys and screen on a Windows console: key presses come through whatever other
// input the console holds, the console is put back as it was, a wait without keys ends, and a
// view is drawn with the terminal's escapes where the console takes them and through the
// console's calls where it does not. Run on a
// terminal (ctest starts it through script(1)): wine gives a program run from a pipe a console
// that takes no input.
#include <windows.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "raw_terminal.h"

namespace {

using velcan::RawTerminal;

// The console's input as standard input, where RawTerminal looks for it.
class ConsoleInput {
 public:
  ConsoleInput()
      : saved_(GetStdHandle(STD_INPUT_HANDLE)),
        input_(CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr)) {
    SetStdHandle(STD_INPUT_HANDLE, input_);
  }
  ~ConsoleInput() {
    SetStdHandle(STD_INPUT_HANDLE, saved_);
    if (input_ != INVALID_HANDLE_VALUE) CloseHandle(input_);
  }
  ConsoleInput(const ConsoleInput&) = delete;
  ConsoleInput& operator=(const ConsoleInput&) = delete;

  HANDLE handle() const { return input_; }
  DWORD mode() const {
    DWORD mode = 0;
    EXPECT_NE(GetConsoleMode(input_, &mode), 0) << "error " << GetLastError();
    return mode;
  }
  void put(std::initializer_list<INPUT_RECORD> records) const {
    DWORD written = 0;
    ASSERT_NE(
        WriteConsoleInputA(input_, records.begin(), static_cast<DWORD>(records.size()), &written),
        0);
    ASSERT_EQ(written, records.size());
  }

 private:
  HANDLE saved_;
  HANDLE input_;
};

INPUT_RECORD keyRecord(char key, bool down) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.uChar.AsciiChar = key;
  return record;
}

INPUT_RECORD focusRecord() {
  INPUT_RECORD record{};
  record.EventType = FOCUS_EVENT;
  record.Event.FocusEvent.bSetFocus = TRUE;
  return record;
}

TEST(ConsoleKeys, KeyPressesComeOneAtATimePastOtherInput) {
  const ConsoleInput console;
  ASSERT_NE(console.handle(), INVALID_HANDLE_VALUE) << "error " << GetLastError();
  RawTerminal terminal;
  ASSERT_NO_FATAL_FAILURE(console.put(
      {focusRecord(), keyRecord('x', false), keyRecord('p', true), keyRecord('q', true)}));
  EXPECT_EQ(terminal.readKey(10'000), std::optional<char>('p'));
  EXPECT_EQ(terminal.readKey(10'000), std::optional<char>('q'));
  // Nothing left: the wait ends at its time-out instead of blocking in the console's read.
  EXPECT_EQ(terminal.readKey(20), std::nullopt);
}

TEST(ConsoleKeys, TheConsoleReadsRawWhileTheViewLivesAndAsBeforeAfter) {
  const ConsoleInput console;
  ASSERT_NE(console.handle(), INVALID_HANDLE_VALUE) << "error " << GetLastError();
  const DWORD before = console.mode();
  {
    RawTerminal terminal;
    const DWORD raw = console.mode();
    EXPECT_EQ(raw & (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT), 0U);
    // Ctrl-C stays a console event, for the command's stop handler.
    EXPECT_NE(raw & ENABLE_PROCESSED_INPUT, 0U);
  }
  EXPECT_EQ(console.mode(), before);
}

TEST(ConsoleKeys, PipedInputGivesNoKeys) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ASSERT_NE(CreatePipe(&read, &write, nullptr, 0), 0);
  const HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
  SetStdHandle(STD_INPUT_HANDLE, read);
  DWORD put = 0;
  WriteFile(write, "q", 1, &put, nullptr);
  {
    RawTerminal terminal;
    EXPECT_EQ(terminal.readKey(20), std::nullopt);
  }
  SetStdHandle(STD_INPUT_HANDLE, saved);
  CloseHandle(read);
  CloseHandle(write);
}

// ---- The screen --------------------------------------------------------------------------

// The console's screen as standard output, where RawTerminal looks for it (the test's own output
// is a pipe: wine-run filters it).
class ConsoleOutput {
 public:
  ConsoleOutput()
      : saved_(GetStdHandle(STD_OUTPUT_HANDLE)),
        output_(CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr)) {
    SetStdHandle(STD_OUTPUT_HANDLE, output_);
  }
  ~ConsoleOutput() {
    SetStdHandle(STD_OUTPUT_HANDLE, saved_);
    if (output_ != INVALID_HANDLE_VALUE) CloseHandle(output_);
  }
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;

  bool valid() const { return output_ != INVALID_HANDLE_VALUE; }
  DWORD mode() const {
    DWORD mode = 0;
    EXPECT_NE(GetConsoleMode(output_, &mode), 0) << "error " << GetLastError();
    return mode;
  }
  // The window's rows from its top as the console holds them, trailing spaces cut.
  std::vector<std::string> rows(int count) const {
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    EXPECT_NE(GetConsoleScreenBufferInfo(output_, &screen), 0) << "error " << GetLastError();
    std::vector<std::string> rows;
    for (int row = 0; row < count; ++row) {
      std::string text(static_cast<std::size_t>(screen.dwSize.X), '\0');
      DWORD got = 0;
      ReadConsoleOutputCharacterA(output_, text.data(), static_cast<DWORD>(text.size()),
                                  COORD{0, static_cast<SHORT>(screen.srWindow.Top + row)}, &got);
      text.resize(got);
      text.erase(text.find_last_not_of(' ') + 1);
      rows.push_back(text);
    }
    return rows;
  }

 private:
  HANDLE saved_;
  HANDLE output_;
};

TEST(ConsoleScreen, TheConsoleTakesEscapesWhileTheViewLivesAndIsAsBeforeAfter) {
  const ConsoleOutput console;
  ASSERT_TRUE(console.valid()) << "error " << GetLastError();
  const DWORD before = console.mode();
  {
    RawTerminal terminal;
    EXPECT_TRUE(terminal.escapes());
    EXPECT_NE(console.mode() & ENABLE_VIRTUAL_TERMINAL_PROCESSING, 0U);
  }
  EXPECT_EQ(console.mode(), before);
}

TEST(ConsoleScreen, AViewDrawnByTheConsolesCallsReplacesTheOneBefore) {
  const ConsoleOutput console;
  ASSERT_TRUE(console.valid()) << "error " << GetLastError();
  const DWORD before = console.mode();
  {
    RawTerminal terminal(RawTerminal::Drawing::kConsoleCalls);
    EXPECT_FALSE(terminal.escapes());
    EXPECT_EQ(console.mode(), before) << "no virtual-terminal processing asked for";
    terminal.draw({"virt1_ch1_27 load 12%", "  123  4 frames", "q quit  p pause  c clear"});
    EXPECT_EQ(console.rows(4), (std::vector<std::string>{"virt1_ch1_27 load 12%", "  123  4 frames",
                                                         "q quit  p pause  c clear", ""}));
    // Shorter lines and fewer: nothing of the view before stays.
    terminal.draw({"ab", "q"});
    EXPECT_EQ(console.rows(4), (std::vector<std::string>{"ab", "q", "", ""}));
  }
  EXPECT_EQ(console.mode(), before);
}

}  // namespace
