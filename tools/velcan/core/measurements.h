#pragma once

#include <vel/VelAPI_Interface.h>

#include <string>
#include <string_view>

namespace velcan {

using Vel::VelAPI_Interface::VelAPI_InterfaceTypes::CBusload;
using Vel::VelAPI_Interface::VelAPI_InterfaceTypes::CCounterData;
using Vel::VelAPI_Interface::VelAPI_InterfaceTypes::CStatusData;

// The blocks that stats prints, each a few lines led by its label in a column of 10.
std::string formatStatus(const CStatusData& status);
std::string formatCounters(const CCounterData& counters);
std::string formatBusload(std::string_view label, const CBusload& busload);

// The library fills the counters only on nets that keep them and leaves the object as it was
// on the others. A reading that starts from sentinelCounters() and still holds the sentinel
// was not reported: no counter reaches these values all at once.
CCounterData sentinelCounters();
bool countersReported(const CCounterData& counters);

// A load in hundredths of a per cent as a percentage: 1234 gives "12.34 %".
std::string formatLoad(uint32_t hundredthsOfPercent);

}  // namespace velcan
