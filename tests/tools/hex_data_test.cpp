#include "core/hex_data.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <process.h>
#endif
#include <stdlib.h>  // mkdtemp

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/errors.h"

namespace velcan {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File streamOf(const std::string& text) {
  File file(std::tmpfile());
  EXPECT_NE(file, nullptr);
  EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), file.get()), text.size());
  std::rewind(file.get());
  return file;
}

std::vector<uint8_t> read(const std::string& text, std::size_t maxBytes = 8) {
  return readHexBytes(streamOf(text).get(), "data.hex", maxBytes, "K-Line data");
}

// The message of the ArgumentError that reading the text throws.
std::string faultOf(const std::string& text, std::size_t maxBytes = 8) {
  try {
    read(text, maxBytes);
  } catch (const ArgumentError& error) {
    return error.what();
  }
  return "no ArgumentError";
}

// A folder of its own for the files of one test, removed with everything in it afterwards.
class HexDataFiles : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    // No mkdtemp: the process id and a count make the name unique, and creating it tells
    // whether another took it first.
    static int made = 0;
    m_folder = std::filesystem::temp_directory_path() /
               ("velcan-hex-data-" + std::to_string(_getpid()) + "-" + std::to_string(made++));
    ASSERT_TRUE(std::filesystem::create_directory(m_folder));
#else
    std::string name = (std::filesystem::temp_directory_path() / "velcan-hex-data-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    m_folder = name;
#endif
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  std::string write(const std::string& name, const std::string& text) const {
    std::string path = (m_folder / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string path(const std::string& name) const { return (m_folder / name).string(); }
  std::string folder() const { return m_folder.string(); }

 private:
  std::filesystem::path m_folder;
};

TEST(HexData, PairsMayBeSeparatedByDotsSpacesTabsAndLineEnds) {
  const std::vector<uint8_t> expected{0xDE, 0xAD, 0x01};
  for (const char* text : {"DEAD01", "de.ad.01", "DE AD 01\n", "DE\r\nAD\r\n01\r\n",
                           "\n\t DEAD\n01  \n\n", "DE..AD 01"}) {
    EXPECT_EQ(read(text), expected) << text;
  }
  EXPECT_TRUE(read("").empty());
  EXPECT_TRUE(read(" \n").empty());
}

TEST(HexData, BadContentsNameTheFileAndWhere) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"DEAD\n0x01", "K-Line data in data.hex, line 2 column 2: 'x' is not a hex digit"},
      {"DEA D", "K-Line data in data.hex, line 1 column 4: a hex pair is cut in two"},
      {"DEA", "K-Line data in data.hex ends in the middle of a hex pair"},
      {std::string("DE\0AD", 5),
       "K-Line data in data.hex, line 1 column 3: the byte 0x0 is not a "
       "hex digit"},
      {"DE\n\xC3\xA4",
       "K-Line data in data.hex, line 2 column 1: the byte 0xC3 is not a hex digit"},
      {"DEADBE", "K-Line data in data.hex has more than 2 bytes"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(faultOf(c.text, 2), c.message) << c.text;
  }
}

TEST(HexData, AStreamOfSeparatorsIsRefusedOnceItCannotBeData) {
  // 8 characters for each byte allowed and 4096 more: enough for any layout of real data.
  EXPECT_TRUE(read(std::string(2 * 8 + 4096, ' '), 2).empty());
  EXPECT_EQ(faultOf(std::string(2 * 8 + 4096 + 1, ' '), 2),
            "K-Line data in data.hex has more than 4112 characters, too many for 2 bytes");
}

TEST(HexData, AllowedBytesArriveWholeAcrossTheReadChunks) {
  // 64 KiB is read at a time: the leading space puts a pair across the first boundary.
  std::vector<uint8_t> bytes(65536);
  std::string text = " ";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    static constexpr char kDigits[] = "0123456789abcdef";
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  EXPECT_EQ(read(text, bytes.size()), bytes);
  EXPECT_EQ(faultOf(text + "00", bytes.size()),
            "K-Line data in data.hex has more than 65536 bytes");
}

TEST_F(HexDataFiles, AnAtSignNamesTheFileOtherwiseTheArgumentIsTheBytes) {
  const std::vector<uint8_t> expected{0x01, 0x02, 0x03};
  EXPECT_EQ(parseHexData("@" + write("data.hex", "01 02\n03\n"), 8, "EEPROM data"), expected);
  EXPECT_EQ(parseHexData("01.02.03", 8, "EEPROM data"), expected);
  EXPECT_THROW(parseHexData("@" + write("bad.hex", "01 0G"), 8, "EEPROM data"), ArgumentError);
  EXPECT_THROW(parseHexData("@", 8, "EEPROM data"), ArgumentError);
}

TEST_F(HexDataFiles, AFileThatCannotBeReadIsAFailureNamingItAndTheReason) {
  const std::string missing = path("missing.hex");
  const std::string folder = this->folder();
  const struct {
    std::string argument;
    std::string message;
  } cases[] = {
      {"@" + missing, "reading EEPROM data from " + missing + ": No such file or directory"},
#ifdef _WIN32
      // Windows refuses to open a folder as a file, and says so as access denied.
      {"@" + folder, "reading EEPROM data from " + folder + ": Permission denied"},
#else
      {"@" + folder, "reading EEPROM data from " + folder + ": Is a directory"},
#endif
  };
  for (const auto& c : cases) {
    try {
      parseHexData(c.argument, 8, "EEPROM data");
      ADD_FAILURE() << c.argument << " was read";
    } catch (const ArgumentError& error) {
      ADD_FAILURE() << c.argument << ": taken for bad contents: " << error.what();
    } catch (const ToolError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace velcan
