#include <algorithm>
#include <array>
#include <optional>

#include <vel/CBusload.h>
#include <vel/CCanLevelHist.h>
#include <vel/CCounterData.h>
#include <vel/CIdArray.h>
#include <vel/CStatusData.h>
#include "probe_support.h"
#include "probes.h"
#include "types/conversions.h"

// The record read-backs. After a failed driver call the caller's object must be byte for byte
// what it was; after success it must be exactly the conversion of the record the driver left,
// so that nothing stale or foreign is converted. The conversions themselves are the unit
// tests' business, so they serve as the oracle here.
namespace Vel::Fuzz {

namespace {

// Runs the read-back on a sentinel target; returns the driver's answer, or none if the
// operation made no driver call.
template <typename Target, typename Operation>
const Answer* readBack(Session& session, Export entry, Target& target, Operation operation) {
  const auto before = bytesOf(target);
  const eErrorCodesCanChannel status = operation(target);
  if (session.driver.answers().empty()) {
    return nullptr;
  }
  const Answer& answer = onlyCall(session.driver, entry);
  checkPassedThrough(status, answer);
  if (answer.status != 0) {
    VEL_FUZZ_CHECK(bytesOf(target) == before);
  }
  return &answer;
}

// The record the driver left at `parameter`: zeros where it wrote nothing, as the library's
// record starts zeroed.
template <typename Record>
Record recordAsLeft(const Answer& answer, std::size_t parameter) {
  return answer.written<Record>(parameter).value_or(Record{});
}

template <typename Target>
bool sameObject(const Target& a, const Target& b) {
  return bytesOf(a) == bytesOf(b);
}

// The counter block each net reads: nets of one board share a record, and nets outside these
// lists have none, so their counters stay as they were.
std::optional<Types::CounterBlock> counterBlockFor(int32_t net) {
  constexpr std::array<int32_t, 8> kFirst = {ORMA_PCI_1_CH1, TELVA_1_CH1,   DUSKO_1_CH1,
                                             FENRA_1_CH1,    FENRA_1_CH3,   KAPRI_CH1,
                                             VALTO_CH1,      KLINE_UNIT_CH1};
  constexpr std::array<int32_t, 7> kSecond = {ORMA_PCI_1_CH2, TELVA_1_CH2, DUSKO_1_CH2,
                                              FENRA_1_CH2,    FENRA_1_CH4, KAPRI_CH2,
                                              KLINE_UNIT_CH2};
  if (std::find(kFirst.begin(), kFirst.end(), net) != kFirst.end()) {
    return Types::CounterBlock::First;
  }
  if (std::find(kSecond.begin(), kSecond.end(), net) != kSecond.end()) {
    return Types::CounterBlock::Second;
  }
  return std::nullopt;
}

// The nets whose boards measure signal levels; the others are never asked for a histogram.
bool measuresLevels(int32_t net) {
  constexpr std::array<int32_t, 10> kNets = {
      ORMA_PCI_1_CH1, ORMA_PCI_1_CH2, DUSKO_1_CH1, DUSKO_1_CH2, FENRA_1_CH1,
      FENRA_1_CH2,    FENRA_1_CH3,    FENRA_1_CH4, KAPRI_CH1,   KAPRI_CH2};
  return std::find(kNets.begin(), kNets.end(), net) != kNets.end();
}

}  // namespace

void probeStatus(Session& session) {
  CStatusData data;
  fillSentinel(data);
  const CStatusData before = byteCopy(data);
  const Answer* answer = readBack(session, Export::canStatus, data,
                                  [&](CStatusData& d) { return session.channel.CanStatus(d); });
  VEL_FUZZ_CHECK(answer != nullptr);
  if (answer->status == 0) {
    CStatusData expected = byteCopy(before);
    Types::fromRecord(recordAsLeft<st_can_status>(*answer, 1), expected);
    VEL_FUZZ_CHECK(sameObject(data, expected));
  }
}

void probeCounters(Session& session) {
  CCounterData data;
  fillSentinel(data);
  const CCounterData before = byteCopy(data);
  const Answer* answer =
      readBack(session, Export::canGetCounterExtended, data,
               [&](CCounterData& d) { return session.channel.CanGetCounterExtended(d); });
  VEL_FUZZ_CHECK(answer != nullptr);  // asked whatever the net
  if (answer->status == 0) {
    // The block follows from the net of the last open; a net without one converts nothing.
    CCounterData expected = byteCopy(before);
    if (const auto block = counterBlockFor(session.netNumber)) {
      Types::fromRecord(recordAsLeft<st_counterdata2>(*answer, 1), *block, expected);
    }
    VEL_FUZZ_CHECK(sameObject(data, expected));
  }
}

void probeBusload(Session& session) {
  const bool filtered = session.input.ConsumeBool();
  CBusload busload;
  fillSentinel(busload);
  const CBusload before = byteCopy(busload);
  const Answer* answer =
      readBack(session, filtered ? Export::canGetBusloadFiltered : Export::canGetBusloadExtended,
               busload, [&](CBusload& b) {
                 return filtered ? session.channel.CanGetBusloadFiltered(b)
                                 : session.channel.CanGetBusloadExtended(b);
               });
  VEL_FUZZ_CHECK(answer != nullptr);
  if (answer->status == 0) {
    CBusload expected = byteCopy(before);
    Types::fromRecord(recordAsLeft<st_busload>(*answer, 1), expected);
    VEL_FUZZ_CHECK(sameObject(busload, expected));
  }
}

void probeLevelHistogram(Session& session) {
  const bool reset = session.input.ConsumeBool();
  CCanLevelHist histogram;
  fillSentinel(histogram);
  const CCanLevelHist before = byteCopy(histogram);
  eErrorCodesCanChannel status = CAN_SUCCESS;
  const Answer* answer =
      readBack(session, Export::canGetCanLevelHist, histogram, [&](CCanLevelHist& h) {
        status = session.channel.CanGetCanLevelHist(reset, h);
        return status;
      });
  // Only a net that measures levels is asked; any other is answered by the library alone.
  VEL_FUZZ_CHECK((answer != nullptr) == measuresLevels(session.netNumber));
  if (answer == nullptr) {
    VEL_FUZZ_CHECK(status == CAN_SUCCESS && sameObject(histogram, before));
    return;
  }
  VEL_FUZZ_CHECK(answer->values == std::vector<int64_t>{reset ? 1 : 0});
  if (answer->status == 0) {
    CCanLevelHist expected = byteCopy(before);
    Types::fromRecord(recordAsLeft<stCanLevelHist>(*answer, 2), expected);
    VEL_FUZZ_CHECK(sameObject(histogram, expected));
  }
}

void probeIdStatus(Session& session) {
  // bool entries take only 0 and 1, so the sentinel is a pattern of both.
  CIdArray ids;
  for (uint32_t i = 0; i < CIdArray::kSize; ++i) {
    ids.set_IdentifierArray(i, i % 3 == 0);
  }
  const CIdArray before = byteCopy(ids);
  if (session.input.ConsumeBool()) {
    // The other direction: the driver must find the whole table, one byte per identifier.
    checkPassedThrough(session.channel.CanIdAddArray(ids),
                       onlyCall(session.driver, Export::canIdAddArray));
    st_id_array image;
    Types::toRecord(ids, image);
    const auto& received = session.driver.answers().front().received;
    VEL_FUZZ_CHECK(received.size() == sizeof(image) &&
                   std::memcmp(received.data(), &image, sizeof(image)) == 0);
    return;
  }
  const Answer* answer = readBack(session, Export::canIDStatus, ids,
                                  [&](CIdArray& i) { return session.channel.CanIdStatus(i); });
  VEL_FUZZ_CHECK(answer != nullptr);
  if (answer->status == 0) {
    CIdArray expected = byteCopy(before);
    Types::fromRecord(recordAsLeft<st_id_array>(*answer, 1), expected);
    VEL_FUZZ_CHECK(sameObject(ids, expected));
  }
}

void probeFilterMode(Session& session) {
  auto mode = static_cast<eFilterModes>(0x5A5A5A5A);
  const Answer* answer = readBack(session, Export::canGetFilterMode, mode, [&](eFilterModes& m) {
    return session.channel.CanGetFilterMode(m);
  });
  VEL_FUZZ_CHECK(answer != nullptr);
  if (answer->status == 0) {
    // Only a mode the public enumeration names is taken; anything else, or nothing written,
    // leaves the caller's mode.
    const auto written = answer->written<int32_t>(1);
    const bool named =
        written && *written >= FILTER_MODE_STANDARD && *written <= FILTER_MODE_NOFILTER;
    VEL_FUZZ_CHECK(mode == (named ? *written : 0x5A5A5A5A));
  }
}

void probeAllIdsEnabled(Session& session) {
  auto enabled = static_cast<eAllIds>(0x5A5A5A5A);
  const Answer* answer = readBack(session, Export::canAreAllIdsEnabled, enabled, [&](eAllIds& e) {
    return session.channel.CanAreAllIdsEnabled(e);
  });
  VEL_FUZZ_CHECK(answer != nullptr);
  if (answer->status == 0) {
    const uint8_t byte = answer->written<uint8_t>(1).value_or(0);
    VEL_FUZZ_CHECK(enabled == (byte != 0 ? ALL_IDS_ENABLED : ALL_IDS_DISABLED));
  }
}

}  // namespace Vel::Fuzz
