#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

#include <vel/CCanChannel.h>
#include "hostile_driver.h"

// One probe drives one public operation (or a small group of like ones) against the hostile
// driver and checks what the library made of the driver's answers.
namespace Vel::Fuzz {

// The channel under test and what the probes know about its state.
struct Session {
  FuzzedDataProvider& input;
  HostileDriver& driver;
  VelAPI_Interface::CCanChannel& channel;
  void* heldHandle = nullptr;  // the handle the channel must pass to the driver
  int32_t netNumber = 0;       // the net of the last open
};

using Probe = void (*)(Session&);

void probeOpen(Session& session);
void probeClose(Session& session);
void probeReceiveBatch(Session& session);
void probeReceiveOne(Session& session);
void probeTransmitBatch(Session& session);
void probeReceiveFdBatch(Session& session);
void probeTransmitFdBatch(Session& session);
void probeReadKLine(Session& session);
void probeSendKLine(Session& session);
void probeDeviceList(Session& session);
void probeHwSerialNumber(Session& session);
void probeStatus(Session& session);
void probeCounters(Session& session);
void probeBusload(Session& session);
void probeLevelHistogram(Session& session);
void probeIdStatus(Session& session);
void probeFilterMode(Session& session);
void probeAllIdsEnabled(Session& session);
void probePassedPointers(Session& session);
void probeEeprom(Session& session);

}  // namespace Vel::Fuzz
