// The live view's keys on a Windows console: key presses come through whatever other input the
// console holds, the console is put back as it was, and a wait without keys ends. Run on a
// terminal (ctest starts it through script(1)): wine gives a program run from a pipe a console
// that takes no input.
#include <windows.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>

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

}  // namespace
