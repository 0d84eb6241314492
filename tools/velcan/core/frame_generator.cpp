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
  settings.fixedLength = static_cast<uint8_t>(parseUnsigned(text, Frame::kMaxData, "length"));
}

void setDataPattern(GeneratorSettings& settings, std::string_view text) {
  if (auto pattern = patternWord(text)) {
    settings.dataPattern = *pattern;
    return;
  }
  settings.dataPattern = Pattern::Fixed;
  settings.fixedData = parseHexBytes(text, Frame::kMaxData, "data");
}

FrameGenerator::FrameGenerator(GeneratorSettings settings)
    : m_settings(std::move(settings)), m_random(m_settings.seed) {}

Frame FrameGenerator::next() {
  Frame frame;
  frame.extended = m_settings.extended;
  frame.remote = m_settings.remote;
  if (m_settings.mix) {
    std::bernoulli_distribution coin;
    if (m_settings.idPattern != Pattern::Fixed) {
      frame.extended = coin(m_random);
    }
    frame.remote = coin(m_random);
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

  if (m_settings.dataPattern == Pattern::Fixed && !m_settings.lengthGiven) {
    frame.len = static_cast<uint8_t>(m_settings.fixedData.size());
  } else {
    switch (m_settings.lengthPattern) {
      case Pattern::Fixed:
        frame.len = m_settings.fixedLength;
        break;
      case Pattern::Incrementing:
        frame.len = m_nextLength;
        m_nextLength = m_nextLength == Frame::kMaxData ? 0 : static_cast<uint8_t>(m_nextLength + 1);
        break;
      case Pattern::Random:
        frame.len =
            static_cast<uint8_t>(std::uniform_int_distribution<int>(0, Frame::kMaxData)(m_random));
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
        frame.data[i] = static_cast<uint8_t>(m_dataCounter >> (8U * i));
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
