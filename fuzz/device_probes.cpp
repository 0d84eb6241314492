#include <memory>
#include <string>

#include <vel/CDeviceList.h>
#include "channel/device_records.h"
#include "probe_support.h"
#include "probes.h"

namespace Vel::Fuzz {

namespace {

bool holdsRecord(const CDevice& device, const T_DeviceList& record) {
  const char* const nameEnd = std::find(record.name, record.name + kDeviceNameBytes, '\0');
  return device.get_NetNumber() == record.netNumber &&
         device.get_Name() == std::string(record.name, nameEnd) &&
         device.get_Status() == record.status && device.get_Features() == record.features;
}

}  // namespace

void probeDeviceList(Session& session) {
  CDeviceList list;
  const std::array<std::shared_ptr<CDevice>, 2> earlier = {std::make_shared<CDevice>(),
                                                           std::make_shared<CDevice>()};
  for (const auto& device : earlier) {
    list.AddDevice(device);
  }

  const eErrorCodesCanChannel status = session.channel.CanGetDeviceList(list);

  const HostileDriver& driver = session.driver;
  const Answer* counting = driver.last(Export::canGetNumberOfConnectedDevices);
  VEL_FUZZ_CHECK(counting != nullptr && driver.calls(Export::canGetNumberOfConnectedDevices) == 1);
  VEL_FUZZ_CHECK(driver.answers().front().entry == Export::canGetNumberOfConnectedDevices);
  VEL_FUZZ_CHECK(counting->countOnEntry == 0);  // a count the driver leaves alone stays 0
  const auto counted = static_cast<uint32_t>(*counting->countLeft);

  if (counted > VelAPI_Interface::kMaxDeviceRecords) {
    // No room for such a list: refused, and the earlier list kept.
    VEL_FUZZ_CHECK(status == CAN_NO_MEMORY_AVAILABLE && driver.answers().size() == 1);
    VEL_FUZZ_CHECK(list.get_Count() == earlier.size());
    for (std::size_t i = 0; i < earlier.size(); ++i) {
      VEL_FUZZ_CHECK(list.get_GetDevice(static_cast<uint16_t>(i)) == earlier[i]);
    }
    return;
  }
  VEL_FUZZ_CHECK(driver.answers().size() == 2);
  const Answer& listing = driver.answers().back();
  VEL_FUZZ_CHECK(listing.entry == Export::canGetDeviceList);
  checkPassedThrough(status, listing);
  if (listing.status != 0) {
    VEL_FUZZ_CHECK(list.get_Count() == 0);  // cleared before the status was looked at
    return;
  }
  // Records beyond the count (a device that came after counting) are never read.
  VEL_FUZZ_CHECK(list.get_Count() == counted);
  const auto records = recordsAsLeft<T_DeviceList>(
      listing, 0, std::size_t{counted} + VelAPI_Interface::kSpareDeviceRecords);
  for (uint32_t k = 0; k < counted; ++k) {
    const auto device = list.get_GetDevice(static_cast<uint16_t>(k));
    VEL_FUZZ_CHECK(device != nullptr && holdsRecord(*device, records[k]));
    VEL_FUZZ_CHECK(device != earlier[0] && device != earlier[1]);
  }
}

void probeHwSerialNumber(Session& session) {
  if (session.input.ConsumeIntegralInRange(0, 7) == 0) {
    // Nowhere to write the result: refused, and the driver is not asked.
    VEL_FUZZ_CHECK(session.channel.CanGetHwSerialNumber(nullptr) == CAN_INVALID_PARAMETER);
    VEL_FUZZ_CHECK(session.driver.answers().empty());
    return;
  }
  auto serial = exactArray<uint32_t>(1);
  serial[0] = 0x5A5A5A5Au;

  const eErrorCodesCanChannel status = session.channel.CanGetHwSerialNumber(serial.get());

  const Answer& answer = onlyCall(session.driver, Export::canGetHWSerialNumber);
  checkPassedThrough(status, answer);
  // Written whatever the status: the low byte of each part the driver left, 0 where it left
  // nothing.
  const uint32_t first = answer.written<uint32_t>(1).value_or(0);
  const uint32_t second = answer.written<uint32_t>(2).value_or(0);
  VEL_FUZZ_CHECK(serial[0] == ((first & 0xFFu) << 8 | (second & 0xFFu)));
}

}  // namespace Vel::Fuzz
