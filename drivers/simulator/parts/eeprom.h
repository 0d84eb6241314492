#pragma once

#include <cstdint>

#include "parts/slot_id.h"

// A device's EEPROM: four areas of 256 bytes, erased to 0xFF when the bus is created and kept
// as long as the bus exists. One handle at a time holds access to one area of a device, from
// canGetEepromAccess to canCloseEepromAccess (or until it closes); reads and writes go to that
// area, addressed from 0, and must lie wholly inside it.
namespace Vel::Sim {

inline constexpr uint32_t kEepromAreas = 4;
inline constexpr uint32_t kEepromAreaBytes = 256;

struct EepromState {
  SlotId holder;
  uint32_t area;
  uint32_t key;
  uint32_t grants;
  uint8_t bytes[kEepromAreas][kEepromAreaBytes];
};

void eraseEeprom(EepromState& eeprom);

int32_t grantEepromAccess(EepromState& eeprom, SlotId who, uint32_t area, uint16_t serialNumber,
                          uint32_t* key);
int32_t readEeprom(const EepromState& eeprom, SlotId who, int32_t address, int32_t quantity,
                   uint8_t* buffer);
int32_t writeEeprom(EepromState& eeprom, SlotId who, int32_t address, int32_t quantity,
                    const uint8_t* buffer);
int32_t closeEepromAccess(EepromState& eeprom, SlotId who);

// Gives the access up if this opening holds it; used when a handle closes or its process died.
void releaseEepromAccess(EepromState& eeprom, SlotId who);

}  // namespace Vel::Sim
