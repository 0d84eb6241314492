#pragma once

// The parts of the module velapi, each binding one group of the public interface, and what
// they share: how enumerations cross into Python.

#include <pybind11/pybind11.h>
#include <vel/CCMSG.h>
#include <vel/CCMSGFD.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace VelPython {

namespace py = pybind11;

// One enumeration as a Python IntEnum, with its members by value, so that a value coming back
// from the library becomes its member without a call into the enum machinery; a value that no
// enumerator names stays a plain int, as the library hands on any driver value.
class EnumType {
 public:
  EnumType(py::module_& module, const char* name,
           const std::vector<std::pair<std::string, int32_t>>& members);

  py::object Wrap(int32_t value) const;

 private:
  py::object m_type;
  std::unordered_map<int32_t, py::object> m_members;
};

// The enumerations' Python types, made once by BindEnumerations and kept for the life of the
// interpreter.
struct Enumerations {
  const EnumType* status;
  const EnumType* net;
  const EnumType* baudrate;
  const EnumType* filterMode;
  const EnumType* allIds;
};
const Enumerations& Enums();

// All eight data bytes of a message, whatever its Len says.
py::bytes DataBytes(const Vel::VelAPI_Interface::VelAPI_InterfaceTypes::CCMSG& message);
// The first count data bytes of an FD message (at most 64).
py::bytes FdDataBytes(const Vel::VelAPI_Interface::VelAPI_InterfaceTypes::CCMSGFD& message,
                      size_t count);

void BindEnumerations(py::module_& module);
void BindDataClasses(py::module_& module);
void BindFdMessage(py::module_& module);
void BindChannel(py::module_& module);
void BindNames(py::module_& module);
void BindExceptions(py::module_& module);
void BindIsoTp(py::module_& module);

}  // namespace VelPython
