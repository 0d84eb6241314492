#include "measurements.h"

#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdio>

#include "baud_names.h"
#include "text.h"

namespace velcan {
namespace {

std::string frames(uint64_t count) { return countOf(count, "frame", "frames"); }
std::string dataBytes(uint64_t count) { return countOf(count, "data byte", "data bytes"); }

constexpr std::string_view kIndent = "          ";

std::string hex(uint32_t value, int digits) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "0x%0*" PRIX32, digits, value);
  return text.data();
}

std::string label(std::string_view name) {
  std::string text(name);
  text.resize(kIndent.size(), ' ');
  return text;
}

std::string n(uint32_t value) { return std::to_string(value); }

}  // namespace

namespace {
constexpr uint32_t kSentinel = 0xFFFFFFFF;
}  // namespace

CCounterData sentinelCounters() {
  CCounterData c;
  for (auto setter :
       {&CCounterData::set_Timer, &CCounterData::set_RxFrameCtr, &CCounterData::set_TxFrameCtr,
        &CCounterData::set_TxRemFrameCtr, &CCounterData::set_TxDatabyteCtr,
        &CCounterData::set_RxDatabyteCtr, &CCounterData::set_CANCtrlFlags,
        &CCounterData::set_ErrCtr, &CCounterData::set_RxRemFrameCtr, &CCounterData::set_ErxFrameCtr,
        &CCounterData::set_EtxFrameCtr, &CCounterData::set_EtxRemFrameCtr,
        &CCounterData::set_ErxRemFrameCtr}) {
    (c.*setter)(kSentinel);
  }
  return c;
}

bool countersReported(const CCounterData& c) {
  for (auto getter :
       {&CCounterData::get_Timer, &CCounterData::get_RxFrameCtr, &CCounterData::get_TxFrameCtr,
        &CCounterData::get_TxRemFrameCtr, &CCounterData::get_TxDatabyteCtr,
        &CCounterData::get_RxDatabyteCtr, &CCounterData::get_CANCtrlFlags,
        &CCounterData::get_ErrCtr, &CCounterData::get_RxRemFrameCtr, &CCounterData::get_ErxFrameCtr,
        &CCounterData::get_EtxFrameCtr, &CCounterData::get_EtxRemFrameCtr,
        &CCounterData::get_ErxRemFrameCtr}) {
    if ((c.*getter)() != kSentinel) {
      return true;
    }
  }
  return false;
}

std::string formatLoad(uint32_t hundredthsOfPercent) {
  std::array<char, 24> text{};
  std::snprintf(text.data(), text.size(), "%" PRIu32 ".%02" PRIu32 " %%", hundredthsOfPercent / 100,
                hundredthsOfPercent % 100);
  return text.data();
}

std::string formatLostFrames(std::optional<uint64_t> lost) {
  if (!lost) {
    return label("lost") + "not reported by the driver\n";
  }
  return label("lost") + std::to_string(*lost) + (*lost == 1 ? " frame" : " frames") +
         " since the channel opened\n";
}

std::string formatFd(std::optional<uint32_t> dataBitRate) {
  if (!dataBitRate) {
    return label("fd") + "not supported by the driver\n";
  }
  return label("fd") + "data bit rate " + std::to_string(*dataBitRate) + " bit/s\n";
}

std::string formatStatus(const CStatusData& s) {
  const auto baud = baudName(s.get_Baud());
  return label("status") + "revisions: hardware " + n(s.get_HwRev()) + ", firmware " +
         n(s.get_FwRev()) + ", driver " + n(s.get_DriverRevision()) + ", library " +
         n(s.get_DllRevision()) + ", EPLD " + n(s.get_EpldRev()) + "\n" + std::string(kIndent) +
         "board " + n(s.get_BoardId()) + ", board status " + hex(s.get_BoardStatus(), 8) +
         ", baud rate " + (baud ? std::string(*baud) + " (" : "(") + std::to_string(s.get_Baud()) +
         ")\n" + std::string(kIndent) + "bus off " + n(s.get_BusOffCounter()) + ", error flag " +
         hex(s.get_ErrorFlag(), 4) + ", error frames " + n(s.get_ErrorFrameCounter()) +
         ", net counter " + n(s.get_NetCounter()) + "\n";
}

std::string formatCounters(const CCounterData& c) {
  return label("counters") + "timer " + n(c.get_Timer()) + "\n" + std::string(kIndent) +
         "received " + frames(c.get_RxFrameCtr()) + ", " + dataBytes(c.get_RxDatabyteCtr()) +
         "; remote " + n(c.get_RxRemFrameCtr()) + ", extended " + n(c.get_ErxFrameCtr()) +
         ", extended remote " + n(c.get_ErxRemFrameCtr()) + "\n" + std::string(kIndent) + "sent " +
         frames(c.get_TxFrameCtr()) + ", " + dataBytes(c.get_TxDatabyteCtr()) + "; remote " +
         n(c.get_TxRemFrameCtr()) + ", extended " + n(c.get_EtxFrameCtr()) + ", extended remote " +
         n(c.get_EtxRemFrameCtr()) + "\n" + std::string(kIndent) + "errors " + n(c.get_ErrCtr()) +
         ", controller flags " + hex(c.get_CANCtrlFlags(), 8) + "\n";
}

namespace {

// The driver's time as it gave it, which is a whole number of microseconds on our drivers:
// the shortest text that reads back as the same double, with no invented decimals.
std::string formatDriverTime(double value) {
  std::array<char, 32> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
  return std::string(text.data(), result.ptr);
}

}  // namespace

std::string formatBusload(std::string_view name, const CBusload& b) {
  const std::string objectTime = formatDriverTime(b.get_ObjectTime());
  return label(name) + formatLoad(b.get_Load()) + " over interval " + n(b.get_Intervall()) +
         " (time " + objectTime + ")\n" + std::string(kIndent) + "standard " +
         frames(b.get_StandardFrameCounter()) + ", " + dataBytes(b.get_StandardFrameByteCoutner()) +
         "; extended " + frames(b.get_ExtendedFrameCounter()) + ", " +
         dataBytes(b.get_ExtendedFrameByteCounter()) + "\n";
}

WireBits wireBitsOf(const CBusload& b) {
  constexpr uint64_t kStandardLeast = 47;
  constexpr uint64_t kStandardMost = 55;
  constexpr uint64_t kExtendedLeast = 67;
  constexpr uint64_t kExtendedMost = 80;
  constexpr uint64_t kBitsPerByteLeast = 8;
  constexpr uint64_t kBitsPerByteMost = 10;
  const uint64_t standard = b.get_StandardFrameCounter();
  const uint64_t extended = b.get_ExtendedFrameCounter();
  const uint64_t bytes =
      uint64_t{b.get_StandardFrameByteCoutner()} + b.get_ExtendedFrameByteCounter();
  return {standard * kStandardLeast + extended * kExtendedLeast + bytes * kBitsPerByteLeast,
          standard * kStandardMost + extended * kExtendedMost + bytes * kBitsPerByteMost};
}

std::string formatWire(const CBusload& busload, int32_t baudrate) {
  const auto rate = canBitRate(baudrate);
  if (!rate) {
    return "";
  }
  constexpr double kMillisPerSecond = 1000.0;
  const WireBits bits = wireBitsOf(busload);
  std::array<char, 160> text{};
  std::snprintf(text.data(), text.size(),
                "on the wire %" PRIu64 " to %" PRIu64 " bits, %.3f to %.3f ms at %" PRIu32
                " kbit/s\n",
                bits.least, bits.most, static_cast<double>(bits.least) * kMillisPerSecond / *rate,
                static_cast<double>(bits.most) * kMillisPerSecond / *rate, *rate / 1000);
  return std::string(kIndent) + text.data();
}

}  // namespace velcan
