#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velcan {

// The keyboard and screen of a live view. While it lives, standard input (if a terminal)
// hands over each key at once and without echo, and standard output shows the view on a
// screen of its own with the cursor hidden; the terminal is put back as it was when it goes,
// also when a command ends by an exception.
//
// A Windows console is asked to take the terminal's escapes (virtual-terminal processing, since
// Windows 10); one that cannot is drawn on through the console's own calls instead, in the
// window as it is, with no screen of its own.
class RawTerminal {
 public:
  enum class Drawing { kEscapesWhereTaken, kConsoleCalls };

  // kConsoleCalls draws a Windows console through its calls even where it takes escapes (for
  // the tests of consoles that do not); POSIX terminals always take escapes.
  explicit RawTerminal(Drawing drawing = Drawing::kEscapesWhereTaken);
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  // The next key pressed within timeoutMs milliseconds, or nothing.
  std::optional<char> readKey(int timeoutMs);
  // The terminal's number of lines and of columns, or nothing when it does not tell. On POSIX a
  // change of the window's size (SIGWINCH) ends a wait for a key at once, so that the view can
  // be drawn again for it.
  std::optional<int> rows() const;
  std::optional<int> columns() const;
  // Shows the lines from the top of the screen, each over what was there, and clears the rest;
  // the cursor stays at the end of the last line.
  void draw(const std::vector<std::string>& lines);
  // Whether the screen is drawn with the terminal's escapes.
  bool escapes() const { return m_escapes; }

 private:
  bool m_keys = false;  // standard input is a terminal in raw mode
  bool m_escapes = true;
  struct Saved;
  std::unique_ptr<Saved> m_saved;
};

}  // namespace velcan
