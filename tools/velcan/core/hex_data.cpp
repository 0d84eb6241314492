/*
 * Reads bytes written as hex pairs, from the argument itself or, after '@', from a file or
 * standard input. parseHexData picks the source; readHexBytes feeds a stream in chunks to a
 * HexPairReader, which carries the half-read pair, the position and the counts from one chunk to
 * the next until finish() hands over the bytes. Bad stream content throws ArgumentError, a failed
 * open or read ToolError.
 */
#include "hex_data.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "errors.h"
#include "numbers.h"
#include "text.h"

namespace velcan {
namespace {

constexpr std::string_view kFilePrefix = "@";
constexpr std::string_view kStandardInput = "-";

// Separators may be generous (one pair a line, CRLF line ends, indentation), but a stream that
// is mostly separators still has to end: beyond this many characters for each byte allowed, the
// stream is refused rather than read on.
constexpr std::size_t kCharactersPerByte = 8;
// Leaves room when few bytes are allowed: for 8 bytes the limit is 8 * 8 + 4096 = 4160 characters.
constexpr std::size_t kCharacterSlack = 4096;

bool isSeparator(char c) { return c == '.' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads pairs of hex digits chunk by chunk and says where in the stream a fault lies.
class HexPairReader {
 public:
  HexPairReader(std::string_view source, std::size_t maxBytes, std::string_view what)
      : m_source(source), m_maxBytes(maxBytes), m_what(what) {}

  void take(std::string_view chunk) {
    for (const char c : chunk) {
      // Separators count like digits, which is what ends an endless run of them. The count is one
      // past the limit when this fails, hence the 1 taken off in the message.
      if (++m_characters > m_maxBytes * kCharactersPerByte + kCharacterSlack) {
        fault("has more than " + std::to_string(m_characters - 1) + " characters, too many for " +
              std::to_string(m_maxBytes) + " bytes");
      }
      if (isSeparator(c)) {
        // Separators may stand only between pairs: "AB CD" passes, "A BCD" does not.
        if (m_high >= 0) {
          faultHere("a hex pair is cut in two");
        }
      } else if (const int digit = hexDigitValue(c); digit < 0) {
        faultHere(describe(c) + " is not a hex digit");
      } else if (m_high < 0) {
        m_high = digit;
      } else {
        // Tested when a pair completes, so separators after the last allowed byte are still
        // accepted.
        if (m_bytes.size() == m_maxBytes) {
          fault("has more than " + std::to_string(m_maxBytes) + " bytes");
        }
        m_bytes.push_back(static_cast<uint8_t>(m_high * 16 + digit));
        m_high = -1;
      }
      // Comes after the checks, so that faultHere names the offending character and not the one
      // after it.
      advance(c);
    }
  }

  // Call once, after the last chunk, since it moves the bytes out. Only here is a lone digit known
  // to be a fault and not a pair split between chunks.
  std::vector<uint8_t> finish() {
    if (m_high >= 0) {
      fault("ends in the middle of a hex pair");
    }
    return std::move(m_bytes);
  }

 private:
  static std::string describe(char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed.
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x20 || code >= 0x7F) {
      return "the byte 0x" + formatHexNumber(code);
    }
    return std::string("'") + c + "'";
  }

  void advance(char c) {
    if (c == '\n') {
      ++m_line;
      m_column = 1;
    } else {
      ++m_column;
    }
  }

  [[noreturn]] void fault(const std::string& reason) const {
    throw ArgumentError(std::string(m_what) + " in " + std::string(m_source) + " " + reason);
  }
  [[noreturn]] void faultHere(const std::string& reason) const {
    throw ArgumentError(std::string(m_what) + " in " + std::string(m_source) + ", line " +
                        std::to_string(m_line) + " column " + std::to_string(m_column) + ": " +
                        reason);
  }

  // The source and m_what are views, so the caller's text must outlive the reader.
  std::string_view m_source;
  std::size_t m_maxBytes;
  std::string_view m_what;
  std::vector<uint8_t> m_bytes;
  int m_high = -1;  // the first digit of a pair, while its second is awaited
  std::size_t m_characters = 0;
  std::size_t m_line = 1;
  std::size_t m_column = 1;
};

[[noreturn]] void readFailure(std::string_view what, std::string_view source, int error) {
  throw ToolError("reading " + std::string(what) + " from " + std::string(source) + ": " +
                  std::strerror(error));
}

// unique_ptr does not call its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::vector<uint8_t> readHexBytes(std::FILE* stream, std::string_view source, std::size_t maxBytes,
                                  std::string_view what) {
  HexPairReader reader(source, maxBytes, what);
  std::array<char, std::size_t{64} * 1024> chunk{};
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), stream);
    reader.take(std::string_view(chunk.data(), got));
    // A short read means end of stream or an error, and ferror tells which. A file of exactly one
    // chunk takes a second read, which returns 0.
    if (got < chunk.size()) {
      if (std::ferror(stream) != 0) {
        readFailure(what, source, errno);
      }
      return reader.finish();
    }
  }
}

std::vector<uint8_t> parseHexData(std::string_view argument, std::size_t maxBytes,
                                  std::string_view what) {
  if (!argument.starts_with(kFilePrefix)) {
    return parseHexBytes(argument, maxBytes, what);
  }
  const std::string_view name = argument.substr(kFilePrefix.size());
  if (name.empty()) {
    throw ArgumentError("'@' needs a file name, or '-' for standard input");
  }
  if (name == kStandardInput) {
    return readHexBytes(stdin, "standard input", maxBytes, what);
  }
  // fopen needs a terminated string, which a view does not promise.
  const std::string path(name);
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    readFailure(what, path, errno);
  }
  return readHexBytes(file.get(), path, maxBytes, what);
}

}  // namespace velcan
