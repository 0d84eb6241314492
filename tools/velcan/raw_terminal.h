#pragma once

#include <memory>
#include <optional>

namespace velcan {

// The keyboard and screen of a live view. While it lives, standard input (if a terminal)
// hands over each key at once and without echo, and standard output shows the view on a
// screen of its own with the cursor hidden; the terminal is put back as it was when it goes,
// also when a command ends by an exception.
class RawTerminal {
 public:
  RawTerminal();
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  // The next key pressed within timeoutMs milliseconds, or nothing.
  std::optional<char> readKey(int timeoutMs);
  // The terminal's number of lines, or nothing when it does not tell.
  std::optional<int> rows() const;

 private:
  bool m_keys = false;  // standard input is a terminal in raw mode
  struct Saved;
  std::unique_ptr<Saved> m_saved;
};

}  // namespace velcan
