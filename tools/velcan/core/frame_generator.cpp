#include "frame_generator.h"

#include <algorithm>
#include <string>

#include "errors.h"
#include "frame_notation.h"
#include "numbers.h"
#include "text.h"

namespace velcan {
namespace {

std::optional<Pattern> patternWord(std::string_view text) {
  if (equalsIgnoringCase(text, "i") || equalsIgnoringCase(text, "inc")) {
    return Pattern::Incrementing;
  }
  if (equalsIgnoringCase(text, "r") || equalsIgnoringCase(text, "random")) {
    return Pattern::Random;
  }
  return std::nullopt;
}

}  // namespace

void setIdPattern(GeneratorSettings& settings, std::string_view text) {
  if (auto pattern = patternWord(text)) {
    settings.idPattern = *pattern;
    return;
  }
  // A fixed identifier is written as in a frame, so its width says standard or extended.
  const Frame frame = parseFrame(std::string(text) + "#");
  // parseFrame throws on bad text before this point, so a refused identifier leaves the settings
  // as they were.
  settings.idPattern = Pattern::Fixed;
  settings.fixedId = frame.id;
  settings.extended = frame.extended;
}

void setLengthPattern(GeneratorSettings& settings, std::string_view text) {
  settings.lengthGiven = true;
  if (auto pattern = patternWord(text)) {
    settings.lengthPattern = *pattern;
    return;
  }
  settings.lengthPattern = Pattern::Fixed;
  if (!settings.fd) {
    settings.fixedLength = static_cast<uint8_t>(parseUnsigned(text, Frame::kMaxData, "length"));
    return;
  }
  const uint64_t length = parseUnsigned(text, Frame::kMaxFdData, "length");
  if (!isFdLength(static_cast<std::size_t>(length))) {
    throw ArgumentError("an FD frame cannot have " + std::to_string(length) +
                        " bytes (0 to 8, 12, 16, 20, 24, 32, 48 or 64)");
  }
  settings.fixedLength = static_cast<uint8_t>(length);
}

void setDataPattern(GeneratorSettings& settings, std::string_view text) {
  if (auto pattern = patternWord(text)) {
    settings.dataPattern = *pattern;
    return;
  }
  settings.dataPattern = Pattern::Fixed;
  settings.fixedData =
      parseHexBytes(text, settings.fd ? Frame::kMaxFdData : Frame::kMaxData, "data");
}

void checkGenerator(const GeneratorSettings& settings) {
  if (settings.fd && settings.remote) {
    throw ArgumentError("an FD frame has no remote form");
  }
  if (settings.brs && !settings.fd) {
    throw ArgumentError("the bit-rate switch is for FD frames only (with --fd)");
  }
}

FrameGenerator::FrameGenerator(GeneratorSettings settings)
    : m_settings(std::move(settings)), m_random(m_settings.seed) {}

Frame FrameGenerator::next() {
  Frame frame;
  frame.extended = m_settings.extended;
  frame.remote = m_settings.remote;
  frame.fd = m_settings.fd;
  frame.brs = m_settings.brs;
  if (m_settings.mix) {
    std::bernoulli_distribution coin;
    if (m_settings.idPattern != Pattern::Fixed) {
      frame.extended = coin(m_random);
    }
    frame.remote = !frame.fd && coin(m_random);
  }
  const uint32_t maxId = frame.extended ? Frame::kMaxExtendedId : Frame::kMaxStandardId;
  switch (m_settings.idPattern) {
    case Pattern::Fixed:
      frame.id = m_settings.fixedId;
      break;
    case Pattern::Incrementing:
      frame.id = m_nextId;
      m_nextId = m_nextId == maxId ? 0 : m_nextId + 1;
      break;
    case Pattern::Random:
      frame.id = std::uniform_int_distribution<uint32_t>(0, maxId)(m_random);
      break;
  }

  // Classic lengths are 0 to 8, FD ones the 16 of kFdLengths: a length is picked by its place.
  const std::size_t lengths = frame.fd ? kFdLengths.size() : std::size_t{Frame::kMaxData} + 1;
  const auto lengthAt = [&frame](std::size_t place) {
    return frame.fd ? kFdLengths[place] : static_cast<uint8_t>(place);
  };
  if (m_settings.dataPattern == Pattern::Fixed && !m_settings.lengthGiven) {
    const std::size_t bytes = m_settings.fixedData.size();
    frame.len = frame.fd ? fdLengthFor(bytes) : static_cast<uint8_t>(bytes);
  } else {
    switch (m_settings.lengthPattern) {
      case Pattern::Fixed:
        frame.len = m_settings.fixedLength;
        break;
      case Pattern::Incrementing:
        frame.len = lengthAt(m_nextLength);
        m_nextLength = (m_nextLength + 1) % lengths;
        break;
      case Pattern::Random:
        frame.len = lengthAt(std::uniform_int_distribution<std::size_t>(0, lengths - 1)(m_random));
        break;
    }
  }
  if (frame.remote) {
    return frame;
  }
  // As cangen: a counter needs a byte to count in.
  if (m_settings.dataPattern == Pattern::Incrementing && frame.len == 0) {
    frame.len = 1;
  }

  switch (m_settings.dataPattern) {
    case Pattern::Fixed:
      std::copy_n(m_settings.fixedData.begin(),
                  std::min<std::size_t>(m_settings.fixedData.size(), frame.len),
                  frame.data.begin());
      break;
    case Pattern::Incrementing:
      for (uint8_t i = 0; i < frame.len; ++i) {
        // The counter has 8 bytes; an FD frame's further bytes stay 0.
        frame.data[i] =
            static_cast<uint8_t>(i < sizeof m_dataCounter ? m_dataCounter >> (8U * i) : 0U);
      }
      ++m_dataCounter;
      break;
    case Pattern::Random:
      for (uint8_t i = 0; i < frame.len; ++i) {
        frame.data[i] = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(m_random));
      }
      break;
  }
  return frame;
}

}  // namespace velcan
