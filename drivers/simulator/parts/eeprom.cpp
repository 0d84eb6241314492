#include "parts/eeprom.h"

#include <cstring>

#include "kit/arguments.h"
#include "kit/status.h"
#include "parts/checked_read.h"

namespace Vel::Sim {

namespace {

constexpr uint8_t kErased = 0xFF;

// Quantity 0 needs no buffer; anything else must fit the area.
int32_t checkRange(int32_t address, int32_t quantity, const void* buffer) {
  if (const int32_t status = Kit::Arguments::eepromTransfer(address, quantity, buffer);
      status != CAN_SUCCESS) {
    return status;
  }
  if (static_cast<uint64_t>(address) + static_cast<uint64_t>(quantity) > kEepromAreaBytes) {
    return CAN_INVALID_PARAMETER;
  }
  return CAN_SUCCESS;
}

int heldArea(const EepromState& eeprom) {
  return indexOrCorrupt(eeprom.area, static_cast<int>(kEepromAreas), "an EEPROM area");
}

}  // namespace

void eraseEeprom(EepromState& eeprom) {
  std::memset(&eeprom, 0, sizeof eeprom);
  std::memset(eeprom.bytes, kErased, sizeof eeprom.bytes);
}

int32_t grantEepromAccess(EepromState& eeprom, SlotId who, uint32_t area, uint16_t serialNumber,
                          uint32_t* key) {
  if (Kit::Arguments::canGetEepromAccess(key) != CAN_SUCCESS || area >= kEepromAreas) {
    return CAN_INVALID_PARAMETER;
  }
  if (eeprom.holder.slotPlusOne > kMaxHandles) {
    throw BusCorrupt{"the slot that holds an EEPROM"};
  }
  if (!eeprom.holder.empty() && !(eeprom.holder == who)) {
    return CAN_HARDWARE_IN_USE;
  }
  ++eeprom.grants;
  eeprom.holder = who;
  eeprom.area = area;
  // Different for every grant, never 0, so a caller can tell grants apart.
  eeprom.key = (uint32_t{serialNumber} << 16) ^ (area << 12) ^ (eeprom.grants & 0xFFFU);
  eeprom.key = eeprom.key == 0 ? 1 : eeprom.key;
  *key = eeprom.key;
  return CAN_SUCCESS;
}

int32_t readEeprom(const EepromState& eeprom, SlotId who, int32_t address, int32_t quantity,
                   uint8_t* buffer) {
  if (eeprom.holder.empty() || !(eeprom.holder == who)) {
    return CAN_NO_OWNER_RIGHTS;
  }
  const int32_t status = checkRange(address, quantity, buffer);
  if (status == CAN_SUCCESS && quantity > 0) {
    std::memcpy(buffer, &eeprom.bytes[heldArea(eeprom)][address], static_cast<size_t>(quantity));
  }
  return status;
}

int32_t writeEeprom(EepromState& eeprom, SlotId who, int32_t address, int32_t quantity,
                    const uint8_t* buffer) {
  if (eeprom.holder.empty() || !(eeprom.holder == who)) {
    return CAN_NO_OWNER_RIGHTS;
  }
  const int32_t status = checkRange(address, quantity, buffer);
  if (status == CAN_SUCCESS && quantity > 0) {
    std::memcpy(&eeprom.bytes[heldArea(eeprom)][address], buffer, static_cast<size_t>(quantity));
  }
  return status;
}

int32_t closeEepromAccess(EepromState& eeprom, SlotId who) {
  if (eeprom.holder.empty() || !(eeprom.holder == who)) {
    return CAN_NO_OWNER_RIGHTS;
  }
  releaseEepromAccess(eeprom, who);
  return CAN_SUCCESS;
}

void releaseEepromAccess(EepromState& eeprom, SlotId who) {
  if (!eeprom.holder.empty() && eeprom.holder == who) {
    eeprom.holder = {};
    eeprom.key = 0;
  }
}

}  // namespace Vel::Sim
