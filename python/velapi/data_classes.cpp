// The data classes with their get_/set_ accessors under the C++ names. CCMSG also takes its
// values as keywords and its data as bytes, which is how Python code builds and reads frames.

#include <vel/CBusload.h>
#include <vel/CCMSG.h>
#include <vel/CCanLevelHist.h>
#include <vel/CCounterData.h>
#include <vel/CDevice.h>
#include <vel/CDeviceList.h>
#include <vel/CIdArray.h>
#include <vel/CStatusData.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bindings.h"

namespace VelPython {
namespace {

using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

constexpr size_t kDataBytes = 8;

// get_<name> and set_<name>, as the C++ class has them.
template <class Type, class Getter, class Setter>
void Accessors(Type& type, const std::string& name, Getter getter, Setter setter) {
  type.def(("get_" + name).c_str(), getter);
  type.def(("set_" + name).c_str(), setter, py::arg("value"));
}

// Up to eight bytes; the bytes beyond those given become 0, so a message never keeps data of
// an earlier use.
void SetDataBytes(CCMSG& message, const py::bytes& bytes) {
  const std::string data = bytes;
  if (data.size() > kDataBytes) {
    throw py::value_error("a CAN message has at most 8 data bytes, not " +
                          std::to_string(data.size()));
  }
  for (uint16_t i = 0; i < kDataBytes; ++i) {
    message.set_Data(i, i < data.size() ? static_cast<uint8_t>(data[i]) : uint8_t{0});
  }
}

std::string Repr(const CCMSG& message) {
  std::string data;
  const std::string bytes = DataBytes(message);
  for (const char byte : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(byte));
    data += hex;
  }
  return "CCMSG(Id=0x" +
         [&] {
           char id[9];
           std::snprintf(id, sizeof id, "%x", message.get_Id());
           return std::string(id);
         }() +
         ", Len=" + std::to_string(message.get_Len()) +
         ", Extended=" + std::to_string(message.get_Extended()) +
         ", Remote=" + std::to_string(message.get_Remote()) +
         ", MsgLost=" + std::to_string(message.get_MsgLost()) + ", Data=bytes.fromhex('" + data +
         "'), Tstamp=" + std::to_string(message.get_Tstamp()) + ")";
}

void BindMessage(py::module_& module) {
  py::class_<CCMSG> type(module, "CCMSG",
                         "One CAN message: identifier, length, flags, eight "
                         "data bytes and a time stamp.");
  type.def(py::init([](uint32_t id, uint8_t len, uint8_t extended, uint8_t remote,
                       const py::bytes& data, uint32_t tstamp) {
             CCMSG message;
             message.set_Id(id);
             message.set_Len(len);
             message.set_Extended(extended);
             message.set_Remote(remote);
             SetDataBytes(message, data);
             message.set_Tstamp(tstamp);
             return message;
           }),
           py::kw_only(), py::arg("Id") = 0, py::arg("Len") = 0, py::arg("Extended") = 0,
           py::arg("Remote") = 0, py::arg("Data") = py::bytes(), py::arg("Tstamp") = 0);
  Accessors(type, "Id", &CCMSG::get_Id, &CCMSG::set_Id);
  Accessors(type, "Len", &CCMSG::get_Len, &CCMSG::set_Len);
  Accessors(type, "MsgLost", &CCMSG::get_MsgLost, &CCMSG::set_MsgLost);
  Accessors(type, "Extended", &CCMSG::get_Extended, &CCMSG::set_Extended);
  Accessors(type, "Remote", &CCMSG::get_Remote, &CCMSG::set_Remote);
  Accessors(type, "Tstamp", &CCMSG::get_Tstamp, &CCMSG::set_Tstamp);
  type.def("get_Data", &CCMSG::get_Data, py::arg("usNumber"));
  type.def("set_Data", &CCMSG::set_Data, py::arg("usNumber"), py::arg("ucDatabyte"));
  type.def("get_DataBytes", &DataBytes, "All eight data bytes, whatever Len says.");
  type.def("set_DataBytes", &SetDataBytes, py::arg("data"),
           "Up to eight data bytes; the rest become 0. Len is left as it is.");
  type.def("__repr__", &Repr);
}

void BindIdArray(py::module_& module) {
  py::class_<CIdArray> type(module, "CIdArray", "Which of 2048 identifiers are enabled.");
  type.def(py::init<>());
  type.def_readonly_static("kSize", &CIdArray::kSize);
  type.def("get_IdentifierArray", &CIdArray::get_IdentifierArray, py::arg("uiIndex"));
  type.def("set_IdentifierArray", &CIdArray::set_IdentifierArray, py::arg("uiIndex"),
           py::arg("bValue"));
}

void BindBusload(py::module_& module) {
  py::class_<CBusload> type(module, "CBusload", "A bus-load reading.");
  type.def(py::init<>());
  Accessors(type, "Intervall", &CBusload::get_Intervall, &CBusload::set_Intervall);
  Accessors(type, "StandardFrameCounter", &CBusload::get_StandardFrameCounter,
            &CBusload::set_StandardFrameCounter);
  Accessors(type, "StandardFrameByteCoutner", &CBusload::get_StandardFrameByteCoutner,
            &CBusload::set_StandardFrameByteCoutner);
  Accessors(type, "ExtendedFrameCounter", &CBusload::get_ExtendedFrameCounter,
            &CBusload::set_ExtendedFrameCounter);
  Accessors(type, "ExtendedFrameByteCounter", &CBusload::get_ExtendedFrameByteCounter,
            &CBusload::set_ExtendedFrameByteCounter);
  Accessors(type, "ObjectTime", &CBusload::get_ObjectTime, &CBusload::set_ObjectTime);
  Accessors(type, "Load", &CBusload::get_Load, &CBusload::set_Load);
}

void BindLevelHist(py::module_& module) {
  using H = CCanLevelHist;
  py::class_<H> type(module, "CCanLevelHist", "The bus levels' histograms and statistics.");
  type.def(py::init<>());
  type.def_readonly_static("kBins", &H::kBins);
  type.def("get_LevelLow", &H::get_LevelLow, py::arg("usNumber"));
  type.def("set_LevelLow", &H::set_LevelLow, py::arg("usNumber"), py::arg("ulData"));
  type.def("get_LevelHigh", &H::get_LevelHigh, py::arg("usNumber"));
  type.def("set_LevelHigh", &H::set_LevelHigh, py::arg("usNumber"), py::arg("ulData"));
  Accessors(type, "MeasureCountAll", &H::get_MeasureCountAll, &H::set_MeasureCountAll);
  Accessors(type, "MeasureCountLowRez", &H::get_MeasureCountLowRez, &H::set_MeasureCountLowRez);
  Accessors(type, "AvgLevelLowRez", &H::get_AvgLevelLowRez, &H::set_AvgLevelLowRez);
  Accessors(type, "VariLevelLowRez", &H::get_VariLevelLowRez, &H::set_VariLevelLowRez);
  Accessors(type, "MeasureCountHighRez", &H::get_MeasureCountHighRez, &H::set_MeasureCountHighRez);
  Accessors(type, "AvgLevelHighRez", &H::get_AvgLevelHighRez, &H::set_AvgLevelHighRez);
  Accessors(type, "VariLevelHighRez", &H::get_VariLevelHighRez, &H::set_VariLevelHighRez);
  Accessors(type, "MeasureCountLowDom", &H::get_MeasureCountLowDom, &H::set_MeasureCountLowDom);
  Accessors(type, "AvgLevelLowDom", &H::get_AvgLevelLowDom, &H::set_AvgLevelLowDom);
  Accessors(type, "VariLevelLowDom", &H::get_VariLevelLowDom, &H::set_VariLevelLowDom);
  Accessors(type, "MeasureCountHighDom", &H::get_MeasureCountHighDom, &H::set_MeasureCountHighDom);
  Accessors(type, "AvgLevelHighDom", &H::get_AvgLevelHighDom, &H::set_AvgLevelHighDom);
  Accessors(type, "VariLevelHighDom", &H::get_VariLevelHighDom, &H::set_VariLevelHighDom);
}

void BindCounterData(py::module_& module) {
  using C = CCounterData;
  py::class_<C> type(module, "CCounterData", "The net's frame and error counters.");
  type.def(py::init<>());
  Accessors(type, "Timer", &C::get_Timer, &C::set_Timer);
  Accessors(type, "RxFrameCtr", &C::get_RxFrameCtr, &C::set_RxFrameCtr);
  Accessors(type, "TxFrameCtr", &C::get_TxFrameCtr, &C::set_TxFrameCtr);
  Accessors(type, "TxRemFrameCtr", &C::get_TxRemFrameCtr, &C::set_TxRemFrameCtr);
  Accessors(type, "TxDatabyteCtr", &C::get_TxDatabyteCtr, &C::set_TxDatabyteCtr);
  Accessors(type, "RxDatabyteCtr", &C::get_RxDatabyteCtr, &C::set_RxDatabyteCtr);
  Accessors(type, "CANCtrlFlags", &C::get_CANCtrlFlags, &C::set_CANCtrlFlags);
  Accessors(type, "ErrCtr", &C::get_ErrCtr, &C::set_ErrCtr);
  Accessors(type, "RxRemFrameCtr", &C::get_RxRemFrameCtr, &C::set_RxRemFrameCtr);
  Accessors(type, "ErxFrameCtr", &C::get_ErxFrameCtr, &C::set_ErxFrameCtr);
  Accessors(type, "EtxFrameCtr", &C::get_EtxFrameCtr, &C::set_EtxFrameCtr);
  Accessors(type, "EtxRemFrameCtr", &C::get_EtxRemFrameCtr, &C::set_EtxRemFrameCtr);
  Accessors(type, "ErxRemFrameCtr", &C::get_ErxRemFrameCtr, &C::set_ErxRemFrameCtr);
}

void BindStatusData(py::module_& module) {
  using S = CStatusData;
  py::class_<S> type(module, "CStatusData", "The device's and the channel's status.");
  type.def(py::init<>());
  Accessors(type, "HwRev", &S::get_HwRev, &S::set_HwRev);
  Accessors(type, "FwRev", &S::get_FwRev, &S::set_FwRev);
  Accessors(type, "DriverRevision", &S::get_DriverRevision, &S::set_DriverRevision);
  Accessors(type, "DllRevision", &S::get_DllRevision, &S::set_DllRevision);
  Accessors(type, "BoardStatus", &S::get_BoardStatus, &S::set_BoardStatus);
  Accessors(type, "BoardId", &S::get_BoardId, &S::set_BoardId);
  Accessors(type, "BusOffCounter", &S::get_BusOffCounter, &S::set_BusOffCounter);
  Accessors(type, "ErrorFlag", &S::get_ErrorFlag, &S::set_ErrorFlag);
  Accessors(type, "ErrorFrameCounter", &S::get_ErrorFrameCounter, &S::set_ErrorFrameCounter);
  Accessors(type, "NetCounter", &S::get_NetCounter, &S::set_NetCounter);
  Accessors(type, "Baud", &S::get_Baud, &S::set_Baud);
  Accessors(type, "EpldRev", &S::get_EpldRev, &S::set_EpldRev);
}

void BindDevices(py::module_& module) {
  py::class_<CDevice, std::shared_ptr<CDevice>> device(module, "CDevice", "One net of a device.");
  device.def(py::init<>());
  Accessors(device, "NetNumber", &CDevice::get_NetNumber, &CDevice::set_NetNumber);
  Accessors(device, "Name", &CDevice::get_Name, &CDevice::set_Name);
  Accessors(device, "Status", &CDevice::get_Status, &CDevice::set_Status);
  Accessors(device, "Features", &CDevice::get_Features, &CDevice::set_Features);

  py::class_<CDeviceList> list(module, "CDeviceList", "The devices' nets the driver lists.");
  list.def(py::init<>());
  list.def("get_Count", &CDeviceList::get_Count);
  list.def("get_GetDevice", &CDeviceList::get_GetDevice, py::arg("usIndex"));
  list.def("Clear", &CDeviceList::Clear);
  list.def("AddDevice", &CDeviceList::AddDevice, py::arg("device"));
}

}  // namespace

py::bytes DataBytes(const CCMSG& message) {
  char data[kDataBytes];
  for (uint16_t i = 0; i < kDataBytes; ++i) data[i] = static_cast<char>(message.get_Data(i));
  return {data, kDataBytes};
}

void BindDataClasses(py::module_& module) {
  BindMessage(module);
  BindFdMessage(module);
  BindIdArray(module);
  BindBusload(module);
  BindLevelHist(module);
  BindCounterData(module);
  BindStatusData(module);
  BindDevices(module);
}

}  // namespace VelPython
