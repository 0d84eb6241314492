#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "frame.h"

namespace velcan {

// What the generator does with identifiers, lengths or data: keep them fixed, count up from 0,
// or draw them at random.
enum class Pattern { Fixed, Incrementing, Random };

struct GeneratorSettings {
  Pattern idPattern = Pattern::Random;
  uint32_t fixedId = 0;
  bool extended = false;  // fixed identifiers carry their own width
  Pattern lengthPattern = Pattern::Fixed;
  uint8_t fixedLength = 8;
  Pattern dataPattern = Pattern::Random;
  // Fixed data: the leading bytes of every frame, the others 0; without a length given, their
  // number is the length.
  std::vector<uint8_t> fixedData;
  bool remote = false;
  uint32_t seed = 1;
  bool lengthGiven = false;
  // cangen's -m: each frame standard or extended (unless the identifier is fixed), data or
  // remote (classic frames only), at random.
  bool mix = false;
  // cangen's -f and -b: FD frames, with the data phase at the data bit rate.
  bool fd = false;
  bool brs = false;
};

// Parses the --id, --len and --data words of gen into settings (throws ArgumentError):
// id "i", "r" or a fixed identifier in frame notation width (3 or 8 hex digits); length "i"
// (0 to 8 and again), "r" or 0 to 8; data "i", "r" or hex bytes. With settings.fd set first,
// a fixed length is one of the FD lengths and fixed data up to 64 bytes.
void setIdPattern(GeneratorSettings& settings, std::string_view text);
void setLengthPattern(GeneratorSettings& settings, std::string_view text);
void setDataPattern(GeneratorSettings& settings, std::string_view text);

// Settings that cannot make a frame: remote FD frames, BRS without FD (throws ArgumentError).
void checkGenerator(const GeneratorSettings& settings);

// Makes the frames of gen. Incrementing identifiers run from 0 to the largest identifier of
// their width and start again, incrementing lengths from 0 to 8 (FD: through the FD lengths to
// 64), random ones are drawn among those; incrementing data are a counter over the frame's data
// bytes, least significant byte first, in a data frame of at least 1 byte (a length of 0
// becomes 1, as cangen has it). Fixed data of an FD frame whose length is none of the FD
// lengths is padded with zero bytes to the next. The same settings and seed give the same
// frames.
class FrameGenerator {
 public:
  explicit FrameGenerator(GeneratorSettings settings);
  Frame next();

 private:
  GeneratorSettings m_settings;
  std::mt19937 m_random;
  uint32_t m_nextId = 0;
  std::size_t m_nextLength = 0;  // classic: the length; FD: its place among the FD lengths
  uint64_t m_dataCounter = 0;
};

}  // namespace velcan
