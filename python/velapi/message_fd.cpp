// CCMSGFD, the message of the FD operations, as CCMSG is bound: get_/set_ accessors under the
// C++ names, its values as keywords and its data as bytes.

#include <vel/CCMSGFD.h>

#include <cstdio>
#include <string>

#include "bindings.h"

namespace VelPython {
namespace {

using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

constexpr size_t kFdDataBytes = 64;

template <class Getter, class Setter>
void Accessors(py::class_<CCMSGFD>& type, const std::string& name, Getter getter, Setter setter) {
  type.def(("get_" + name).c_str(), getter);
  type.def(("set_" + name).c_str(), setter, py::arg("value"));
}

// Up to 64 bytes; the bytes beyond those given become 0, so a message never keeps data of an
// earlier use.
void SetFdDataBytes(CCMSGFD& message, const py::bytes& bytes) {
  const std::string data = bytes;
  if (data.size() > kFdDataBytes) {
    throw py::value_error("a CAN FD message has at most 64 data bytes, not " +
                          std::to_string(data.size()));
  }
  for (uint16_t i = 0; i < kFdDataBytes; ++i) {
    message.set_Data(i, i < data.size() ? static_cast<uint8_t>(data[i]) : uint8_t{0});
  }
}

std::string Repr(const CCMSGFD& message) {
  std::string data;
  for (uint16_t i = 0; i < message.get_Len() && i < kFdDataBytes; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", message.get_Data(i));
    data += hex;
  }
  char id[9];
  std::snprintf(id, sizeof id, "%x", message.get_Id());
  return "CCMSGFD(Id=0x" + std::string(id) + ", Len=" + std::to_string(message.get_Len()) +
         ", Extended=" + std::to_string(message.get_Extended()) +
         ", Remote=" + std::to_string(message.get_Remote()) +
         ", Fd=" + std::to_string(message.get_Fd()) + ", Brs=" + std::to_string(message.get_Brs()) +
         ", Esi=" + std::to_string(message.get_Esi()) +
         ", MsgLost=" + std::to_string(message.get_MsgLost()) + ", Data=bytes.fromhex('" + data +
         "'), Tstamp=" + std::to_string(message.get_Tstamp()) + ")";
}

}  // namespace

py::bytes FdDataBytes(const CCMSGFD& message, size_t count) {
  char data[kFdDataBytes];
  const size_t bytes = count < kFdDataBytes ? count : kFdDataBytes;
  for (uint16_t i = 0; i < bytes; ++i) data[i] = static_cast<char>(message.get_Data(i));
  return {data, bytes};
}

void BindFdMessage(py::module_& module) {
  py::class_<CCMSGFD> type(module, "CCMSGFD",
                           "One CAN or CAN FD message: identifier, length, flags (Fd, Brs, Esi), "
                           "64 data bytes and a time stamp.");
  type.def(py::init([](uint32_t id, uint8_t len, uint8_t extended, uint8_t remote, uint8_t fd,
                       uint8_t brs, uint8_t esi, const py::bytes& data, uint32_t tstamp) {
             CCMSGFD message;
             message.set_Id(id);
             message.set_Len(len);
             message.set_Extended(extended);
             message.set_Remote(remote);
             message.set_Fd(fd);
             message.set_Brs(brs);
             message.set_Esi(esi);
             SetFdDataBytes(message, data);
             message.set_Tstamp(tstamp);
             return message;
           }),
           py::kw_only(), py::arg("Id") = 0, py::arg("Len") = 0, py::arg("Extended") = 0,
           py::arg("Remote") = 0, py::arg("Fd") = 0, py::arg("Brs") = 0, py::arg("Esi") = 0,
           py::arg("Data") = py::bytes(), py::arg("Tstamp") = 0);
  Accessors(type, "Id", &CCMSGFD::get_Id, &CCMSGFD::set_Id);
  Accessors(type, "Len", &CCMSGFD::get_Len, &CCMSGFD::set_Len);
  Accessors(type, "Extended", &CCMSGFD::get_Extended, &CCMSGFD::set_Extended);
  Accessors(type, "Remote", &CCMSGFD::get_Remote, &CCMSGFD::set_Remote);
  Accessors(type, "Fd", &CCMSGFD::get_Fd, &CCMSGFD::set_Fd);
  Accessors(type, "Brs", &CCMSGFD::get_Brs, &CCMSGFD::set_Brs);
  Accessors(type, "Esi", &CCMSGFD::get_Esi, &CCMSGFD::set_Esi);
  Accessors(type, "MsgLost", &CCMSGFD::get_MsgLost, &CCMSGFD::set_MsgLost);
  Accessors(type, "Tstamp", &CCMSGFD::get_Tstamp, &CCMSGFD::set_Tstamp);
  type.def("get_Data", &CCMSGFD::get_Data, py::arg("usNumber"));
  type.def("set_Data", &CCMSGFD::set_Data, py::arg("usNumber"), py::arg("ucDatabyte"));
  type.def(
      "get_DataBytes", [](const CCMSGFD& message) { return FdDataBytes(message, kFdDataBytes); },
      "All 64 data bytes, whatever Len says.");
  type.def("set_DataBytes", &SetFdDataBytes, py::arg("data"),
           "Up to 64 data bytes; the rest become 0. Len is left as it is.");
  type.def("__repr__", &Repr);
}

}  // namespace VelPython
