#include <array>
#include <cstring>
#include <string>

#include "probe_support.h"
#include "probes.h"

namespace Vel::Fuzz {

namespace {

// Mostly a net the counter and level tables name, or a neighbour they leave out, so that every
// row of those tables is reached; else one from the enumeration's range, else any value.
int32_t anyNet(FuzzedDataProvider& input) {
  constexpr std::array<int32_t, 24> kTableNets = {
      ORMA_PCI_1_CH1, ORMA_PCI_1_CH2,       ORMA_PCI_1_CH3, ORMA_PCI_2_CH1,  TELVA_1_CH1,
      TELVA_1_CH2,    DUSKO_1_CH1,          DUSKO_1_CH2,    DUSKO_2_CH1,     FENRA_1_CH1,
      FENRA_1_CH2,    FENRA_1_CH3,          FENRA_1_CH4,    KAPRI_CH1,       KAPRI_CH2,
      VALTO_CH1,      KLINE_UNIT_CH1,       KLINE_UNIT_CH2, KLINE_UNIT_CH3,  WIFI_UNIT_CH1,
      NO_NET_NUMBER,  VIRTUAL_DEVICE_1_CH1, TELVA_2_CH1,    EXT_VENDOR_A_CH1};
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
    case 1:
      return input.PickValueInArray(kTableNets);
    case 2:
      return input.ConsumeIntegralInRange(-2, 140);
    default:
      return input.ConsumeIntegral<int32_t>();
  }
}

// Open closes a held handle before it takes a new one, so that no driver channel is lost, and
// closes nothing else.
void checkHeldHandleClosed(const HostileDriver& driver, void* before) {
  VEL_FUZZ_CHECK(driver.calls(Export::canClose) == (before != nullptr ? 1u : 0u));
  if (before != nullptr) {
    VEL_FUZZ_CHECK(driver.answers().front().entry == Export::canClose);
  }
}

}  // namespace

void probeOpen(Session& session) {
  FuzzedDataProvider& input = session.input;
  const bool withBaudrate = input.ConsumeBool();
  const auto net = static_cast<eNetNumbers>(anyNet(input));
  const auto baudrate = static_cast<eBaudrates>(input.ConsumeIntegral<int32_t>());
  const auto echo = static_cast<eEcho>(input.ConsumeBool() ? input.ConsumeIntegralInRange(0, 1)
                                                           : input.ConsumeIntegral<int32_t>());
  const auto txTimeout = input.ConsumeIntegral<uint32_t>();
  const auto rxTimeout = input.ConsumeIntegral<uint32_t>();
  const std::string name = input.ConsumeRandomLengthString(40);
  void* const before = session.heldHandle;

  bool faulted = false;
  eErrorCodesCanChannel status = CAN_SUCCESS;
  try {
    status = withBaudrate ? session.channel.CanOpen(net, baudrate, echo, txTimeout, rxTimeout, name)
                          : session.channel.CanOpen(net, echo, txTimeout, rxTimeout, name);
  } catch (const char* message) {
    VEL_FUZZ_CHECK(withBaudrate && std::strcmp(message, "CAN-Open fehlgeschlagen!") == 0);
    faulted = true;
  } catch (const DriverFault&) {
    VEL_FUZZ_CHECK(!withBaudrate);  // the overload without baud rate lets it through
    faulted = true;
  }

  const HostileDriver& driver = session.driver;
  checkHeldHandleClosed(driver, before);
  const Answer* open = driver.last(Export::canOpen);
  VEL_FUZZ_CHECK(open != nullptr && driver.calls(Export::canOpen) == 1);
  const std::vector<int64_t> expectedValues = {net, 0, echo, static_cast<int32_t>(txTimeout),
                                               static_cast<int32_t>(rxTimeout)};
  VEL_FUZZ_CHECK(open->values == expectedValues);
  // The driver reads the name as a C string: up to its first zero byte.
  const std::vector<std::string> expectedTexts = {name.c_str(), "", ""};
  VEL_FUZZ_CHECK(open->texts == expectedTexts);

  if (faulted) {
    VEL_FUZZ_CHECK(driver.answers().back().entry == Export::canOpen);
    // The net number stays; the held handle was closed first, and no new one came.
    session.heldHandle = nullptr;
    return;
  }

  // With a baud rate: canOpen, canSetBaudrateForce, canSetFilterMode(no filter), each only
  // after the one before succeeded; the first failure is the result.
  std::vector<const Answer*> chain;
  for (const Answer& answer : driver.answers()) {
    if (answer.entry != Export::canClose) {
      chain.push_back(&answer);
    }
  }
  VEL_FUZZ_CHECK(chain.front() == open);
  if (withBaudrate) {
    const bool baudrateTried = open->status == 0;
    const bool filterTried = baudrateTried && chain[1]->status == 0;
    const std::size_t calls = 1 + (baudrateTried ? 1 : 0) + (filterTried ? 1 : 0);
    VEL_FUZZ_CHECK(chain.size() == calls);
    if (baudrateTried) {
      VEL_FUZZ_CHECK(chain[1]->entry == Export::canSetBaudrateForce);
      VEL_FUZZ_CHECK(chain[1]->values == std::vector<int64_t>{baudrate});
    }
    if (filterTried) {
      VEL_FUZZ_CHECK(chain[2]->entry == Export::canSetFilterMode);
      VEL_FUZZ_CHECK(chain[2]->values == std::vector<int64_t>{e_FILTER_MODE_NOFILTER});
    }
  } else {
    VEL_FUZZ_CHECK(chain.size() == 1);
  }
  checkPassedThrough(status, *chain.back());
  // Kept whatever the status: what canOpen left, also after a failed later step.
  session.heldHandle = driver.expectedHandle();
  session.netNumber = net;
}

void probeClose(Session& session) {
  const HostileDriver& driver = session.driver;
  if (session.input.ConsumeBool()) {
    const eErrorCodesCanChannel status = session.channel.CanClose();
    checkPassedThrough(status, onlyCall(driver, Export::canClose));  // also with no handle
  } else {
    session.channel.Dispose();
    VEL_FUZZ_CHECK(driver.calls(Export::canClose) == (session.heldHandle != nullptr ? 1u : 0u));
    VEL_FUZZ_CHECK(driver.answers().size() == driver.calls(Export::canClose));
  }
  session.heldHandle = nullptr;
}

}  // namespace Vel::Fuzz
