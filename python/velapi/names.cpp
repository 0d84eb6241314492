// The name functions of <vel/Names.h> and LastLoadError(); an unknown value gives an empty
// name and a text that names nothing gives None, as the C++ functions give an empty view and
// no value.

#include <pybind11/stl.h>
#include <vel/LoadError.h>
#include <vel/Names.h>

#include <optional>
#include <string>

#include "bindings.h"

namespace VelPython {
namespace {

using namespace Vel::VelAPI_Interface;
using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

template <class Enum>
py::object Optional(const EnumType& type, std::optional<Enum> value) {
  if (!value) return py::none();
  return type.Wrap(*value);
}

}  // namespace

void BindNames(py::module_& module) {
  module.def(
      "StatusName",
      [](int32_t status) { return std::string(StatusName(eErrorCodesCanChannel(status))); },
      py::arg("status"), "The enumerator's name of a status; '' for a value that has none.");
  module.def(
      "NetName", [](int32_t net) { return std::string(NetName(eNetNumbers(net))); }, py::arg("net"),
      "The enumerator's name of a net; '' for a value that has none.");
  module.def(
      "NetLogName", [](int32_t net) { return std::string(NetLogName(eNetNumbers(net))); },
      py::arg("net"), "The net's short name for log files, 'virt1_ch1_27'; '' for no net.");
  module.def(
      "BaudrateName",
      [](int32_t baudrate) { return std::string(BaudrateName(eBaudrates(baudrate))); },
      py::arg("baudrate"), "The enumerator's name of a baud-rate code; '' for no code.");
  module.def(
      "BaudrateBitRate", [](int32_t baudrate) { return BaudrateBitRate(eBaudrates(baudrate)); },
      py::arg("baudrate"), "The bit rate of a baud-rate code in bit/s; 0 for no code.");
  module.def(
      "ParseNet", [](std::string_view text) { return Optional(*Enums().net, ParseNet(text)); },
      py::arg("text"), "The net an enumerator name (any case) or decimal number names, or None.");
  module.def(
      "ParseNetLogName",
      [](std::string_view text) { return Optional(*Enums().net, ParseNetLogName(text)); },
      py::arg("text"), "The net whose log name the text is (any case), or None.");
  module.def(
      "ParseBaudrate",
      [](std::string_view text) { return Optional(*Enums().baudrate, ParseBaudrate(text)); },
      py::arg("text"),
      "The baud-rate code a name or a rate ('500k', '1M', '10400') names, or None.");
  module.def(
      "ParseBitRate", [](std::string_view text) { return ParseBitRate(text); }, py::arg("text"),
      "A bit rate as users type it ('2000000', '2M', '500k'), such as a data bit rate, or None.");
  module.def("IsFdLength", &IsFdLength, py::arg("length"),
             "Whether an FD frame can have exactly this many data bytes.");
  module.def(
      "FdPaddedLength", [](uint32_t length) { return FdPaddedLength(length); }, py::arg("length"),
      "The smallest FD length that holds this many bytes, or None above 64.");
  module.def(
      "FdDlc", [](uint32_t length) { return FdDlc(length); }, py::arg("length"),
      "The length code of an FD frame of this many data bytes, or None for no FD length.");
  module.def(
      "FdLengthOfDlc", [](uint32_t dlc) { return FdLengthOfDlc(dlc); }, py::arg("dlc"),
      "The data bytes of an FD frame of this length code, or None above 15.");
  module.def("LastLoadError", &LastLoadError,
             "Why the last failed driver load of this process failed; '' after a load that "
             "succeeded.");
}

}  // namespace VelPython
