#pragma once

#include <vel/VelAPI_Interface.h>

#include <memory>
#include <string>
#include <vector>

#include "core/args.h"

namespace velcan {

using Vel::VelAPI_Interface::CIsoTpChannel;

// The options velcan isotp send and recv share, in can-utils' forms with long forms beside
// them, and the ones only the receiver has.
std::vector<OptionSpec> isoTpOptions(bool receiver);

// An ISO-TP channel with the command line's settings, open on the net of the first positional
// word. Failures are OperationFailure, bad options ArgumentError (before the driver is loaded).
class IsoTpSession {
 public:
  IsoTpSession(const ParsedArgs& args, bool receiver);
  CIsoTpChannel& operator*() { return *m_channel; }
  CIsoTpChannel* operator->() { return m_channel.get(); }
  const std::string& label() const { return m_label; }

 private:
  std::unique_ptr<CIsoTpChannel> m_channel;
  std::string m_label;
};

// Throws an OperationFailure naming the ISO-TP result unless it is N_OK.
void checkIsoTp(Vel::VelAPI_Interface::VelAPI_InterfaceTypes::eIsoTpResults result,
                const std::string& doing);

}  // namespace velcan
