// CCanChannel for Python. Every call releases the GIL while it is in the library, so that a
// read waiting for frames never stops the interpreter's other threads. Values that C++ hands
// back through a pointer or reference come back in a tuple after the status; data objects are
// filled in place as in C++.

#include <pybind11/stl.h>
#include <vel/CCanChannel.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

#include "bindings.h"

namespace VelPython {
namespace {

using namespace Vel::VelAPI_Interface;
using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;
using Status = eErrorCodesCanChannel;

// A CCanChannel with the rule of its header kept for Python threads: CanOpen, CanClose and
// Dispose do not overlap any other call on the channel, which may overlap each other. Those
// three wait for the other calls to end, and end the channel's waiting reads while they wait,
// so that closing a channel that another thread reads from takes no longer than the read's
// wake-up, not its time-out.
class Channel {
 public:
  template <class Call>
  auto Shared(Call call) {
    const py::gil_scoped_release released;
    const std::shared_lock lock(m_mutex);
    return call(m_channel);
  }

  template <class Call>
  auto Exclusive(Call call) {
    const py::gil_scoped_release released;
    std::unique_lock lock(m_mutex, std::defer_lock);
    while (!lock.try_lock_for(kBreakInterval)) {
      const std::shared_lock reader(m_mutex, std::try_to_lock);
      if (reader) m_channel.CanBreakcanRead();
    }
    return call(m_channel);
  }

 private:
  static constexpr std::chrono::milliseconds kBreakInterval{10};

  CCanChannel m_channel;
  std::shared_timed_mutex m_mutex;
};

py::object Wrap(Status status) { return Enums().status->Wrap(status); }

// What one library call of a read that may be long fills at most: a length asked for costs
// memory only as its bytes arrive.
constexpr uint32_t kChunkBytes = 64 * 1024;
constexpr size_t kKLineFrameBytes = 8;

// The driver takes these texts as zero-terminated strings: one with a null character in it would
// reach the driver cut short, naming another object or file than the caller's.
void RefuseNul(const std::string& text, const char* parameter) {
  if (text.find('\0') != std::string::npos) {
    throw py::value_error(std::string("embedded null character in ") + parameter);
  }
}

// An operation with no output: its status.
template <class Call>
py::object Simple(Channel& channel, Call call) {
  return Wrap(channel.Shared(call));
}

using Send = Status (CCanChannel::*)(const CCMSG&);
using SendPtr = Status (CCanChannel::*)(std::span<const CCMSG>, uint32_t*);

py::tuple SendBatch(Channel& channel, const std::vector<CCMSG>& messages, SendPtr send) {
  uint32_t count = static_cast<uint32_t>(messages.size());
  const Status status = channel.Shared([&](CCanChannel& c) { return (c.*send)(messages, &count); });
  return py::make_tuple(Wrap(status), count);
}

template <class Read>
py::tuple ReadBatch(Channel& channel, uint32_t count, Read read) {
  std::vector<CCMSG> messages;
  const Status status = channel.Shared([&](CCanChannel& c) {
    messages.resize(count);
    return read(c, messages, count);
  });
  py::list received;
  for (uint32_t i = 0; i < count && i < messages.size(); ++i) received.append(messages[i]);
  return py::make_tuple(Wrap(status), received);
}

void BindLifecycle(py::class_<Channel>& type) {
  type.def(py::init<>(), "Loads the driver; raises DriverLoadError when none can be loaded.");
  type.def("Dispose",
           [](Channel& channel) { channel.Exclusive([](CCanChannel& c) { c.Dispose(); }); });
  type.def(
      "CanOpen",
      [](Channel& channel, int32_t net, int32_t baudrate, int32_t echo, uint32_t txTimeout,
         uint32_t rxTimeout, const std::string& name) {
        RefuseNul(name, "strApplicationame");
        return Wrap(channel.Exclusive([&](CCanChannel& c) {
          return c.CanOpen(eNetNumbers(net), eBaudrates(baudrate), eEcho(echo), txTimeout,
                           rxTimeout, name);
        }));
      },
      py::arg("eNetNumber"), py::arg("eBaudrate"), py::arg("eEchoOnOff"), py::arg("ulTxTimeout"),
      py::arg("ulRxTimeout"), py::arg("strApplicationame"));
  type.def(
      "CanOpen",
      [](Channel& channel, int32_t net, int32_t echo, uint32_t txTimeout, uint32_t rxTimeout,
         const std::string& name) {
        RefuseNul(name, "strApplicationame");
        return Wrap(channel.Exclusive([&](CCanChannel& c) {
          return c.CanOpen(eNetNumbers(net), eEcho(echo), txTimeout, rxTimeout, name);
        }));
      },
      py::arg("eNetNumber"), py::arg("eEchoOnOff"), py::arg("ulTxTimeout"), py::arg("ulRxTimeout"),
      py::arg("strApplicationame"));
  type.def("CanClose", [](Channel& channel) {
    return Wrap(channel.Exclusive([](CCanChannel& c) { return c.CanClose(); }));
  });
  type.def("__enter__", [](py::object self) { return self; });
  type.def("__exit__", [](Channel& channel, const py::args&) {
    channel.Exclusive([](CCanChannel& c) { c.Dispose(); });
  });
}

void BindFrames(py::class_<Channel>& type) {
  const auto sendOne = [](Send send) {
    return [send](Channel& channel, const CCMSG& message) {
      return Simple(channel, [&](CCanChannel& c) { return (c.*send)(message); });
    };
  };
  type.def("CanSend", sendOne(&CCanChannel::CanSend), py::arg("cmsgMessage"));
  type.def(
      "CanSend",
      [](Channel& channel, const std::vector<CCMSG>& messages) {
        uint32_t count = static_cast<uint32_t>(messages.size());
        const Status status = channel.Shared(
            [&](CCanChannel& c) { return c.CanSend(std::span<const CCMSG>(messages), count); });
        return py::make_tuple(Wrap(status), count);
      },
      py::arg("acmsgMessage"));
  type.def("CanWrite", sendOne(&CCanChannel::CanWrite), py::arg("cmsgMessage"));
  type.def(
      "CanWrite",
      [](Channel& channel, const std::vector<CCMSG>& messages) {
        return SendBatch(channel, messages, &CCanChannel::CanWrite);
      },
      py::arg("acmsgMessage"));
  type.def("CanConfirmedTransmit", sendOne(&CCanChannel::CanConfirmedTransmit),
           py::arg("cmsgMessage"));
  type.def(
      "CanConfirmedTransmit",
      [](Channel& channel, const std::vector<CCMSG>& messages) {
        return SendBatch(channel, messages, &CCanChannel::CanConfirmedTransmit);
      },
      py::arg("acmsgMessage"));

  type.def(
      "CanRead",
      [](Channel& channel, CCMSG& message) {
        return Simple(channel, [&](CCanChannel& c) { return c.CanRead(message); });
      },
      py::arg("cmsgMessage"));
  type.def(
      "CanRead",
      [](Channel& channel, uint32_t count) {
        return ReadBatch(channel, count, [](CCanChannel& c, std::vector<CCMSG>& m, uint32_t& n) {
          return c.CanRead(std::span<CCMSG>(m), n);
        });
      },
      py::arg("count"));
  type.def(
      "CanReadNoWait",
      [](Channel& channel, CCMSG& message) {
        return Simple(channel, [&](CCanChannel& c) { return c.CanReadNoWait(message); });
      },
      py::arg("acmsgMessage"));
  type.def(
      "CanReadNoWait",
      [](Channel& channel, uint32_t count) {
        return ReadBatch(channel, count, [](CCanChannel& c, std::vector<CCMSG>& m, uint32_t& n) {
          return c.CanReadNoWait(std::span<CCMSG>(m), &n);
        });
      },
      py::arg("count"));
  type.def("CanBreakcanRead", [](Channel& channel) {
    return Simple(channel, [](CCanChannel& c) { return c.CanBreakcanRead(); });
  });
  type.def("CanClearBuffer", [](Channel& channel) {
    return Simple(channel, [](CCanChannel& c) { return c.CanClearBuffer(); });
  });
  type.def(
      "CanSetDriverTimestamps",
      [](Channel& channel, bool on) {
        return Simple(channel, [&](CCanChannel& c) { return c.CanSetDriverTimestamps(on); });
      },
      py::arg("bOn"));
  type.def("CanGetDriverTimestamps", [](Channel& channel) {
    return channel.Shared([](CCanChannel& c) { return c.CanGetDriverTimestamps(); });
  });
}

// One frame in and out as plain values, for the python-can interface: a single call each way
// and no CCMSG object on the Python side, which is most of the time a frame spends in Python.
void BindFrameValues(py::class_<Channel>& type) {
  type.def(
      "_send_frame",
      [](Channel& channel, uint32_t id, bool extended, bool remote, uint8_t length,
         const py::buffer& data) {
        const py::buffer_info bytes = data.request();
        if (bytes.itemsize != 1 || bytes.ndim != 1 || bytes.size > 8) {
          throw py::value_error("a CAN frame has at most 8 data bytes");
        }
        CCMSG message;
        message.set_Id(id);
        message.set_Len(length);
        message.set_Extended(extended ? 1 : 0);
        message.set_Remote(remote ? 1 : 0);
        const auto* first = static_cast<const uint8_t*>(bytes.ptr);
        for (uint16_t i = 0; i < bytes.size; ++i) message.set_Data(i, first[i]);
        return Wrap(channel.Shared([&](CCanChannel& c) { return c.CanSend(message); }));
      },
      py::arg("id"), py::arg("extended"), py::arg("remote"), py::arg("length"), py::arg("data"),
      "Sends one frame: CanSend of a CCMSG with these values.");
  type.def(
      "_read_frame",
      [](Channel& channel, bool wait) -> py::object {
        CCMSG message;
        const Status status = channel.Shared(
            [&](CCanChannel& c) { return wait ? c.CanRead(message) : c.CanReadNoWait(message); });
        if (status != CAN_SUCCESS) return Wrap(status);
        return py::make_tuple(message.get_Id(), message.get_Extended() != 0,
                              message.get_Remote() != 0, message.get_Len(), message.get_MsgLost(),
                              message.get_Tstamp(), DataBytes(message));
      },
      py::arg("wait"),
      "Receives one frame (CanRead, or CanReadNoWait when wait is false): the tuple (Id, "
      "Extended, Remote, Len, MsgLost, Tstamp, all eight data bytes), or the status when none "
      "came.");
}

void BindKLine(py::class_<Channel>& type) {
  type.def(
      "CanSendKLine",
      [](Channel& channel, const py::bytes& data) {
        const std::string bytes = data;
        return Simple(channel, [&](CCanChannel& c) {
          const std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(bytes.data()),
                                              bytes.size());
          return c.CanSendKLine(span, static_cast<uint32_t>(bytes.size()));
        });
      },
      py::arg("arrData"));
  type.def(
      "CanReadKLine",
      [](Channel& channel, uint32_t wanted) {
        // Read a chunk at a time, each as one read of the library, which goes on to the next
        // frame exactly as one read of the whole length would: the buffer grows with the bytes
        // that came, not with the length asked for.
        std::vector<uint8_t> data;
        Status status = CAN_SUCCESS;
        do {
          const size_t at = data.size();
          uint32_t length = std::min<uint32_t>(wanted - static_cast<uint32_t>(at), kChunkBytes);
          // The last frame comes whole: up to 7 bytes more than wanted.
          data.resize(at + length + kKLineFrameBytes - 1);
          const std::span<uint8_t> rest = std::span(data).subspan(at);
          status = channel.Shared([&](CCanChannel& c) { return c.CanReadKLine(rest, &length); });
          data.resize(at + std::min<size_t>(length, rest.size()));
        } while (status == CAN_SUCCESS && data.size() < wanted);
        return py::make_tuple(Wrap(status),
                              py::bytes(reinterpret_cast<const char*>(data.data()), data.size()));
      },
      py::arg("ulLen"));
}

void BindFilters(py::class_<Channel>& type) {
  type.def(
      "CanSetFilterMode",
      [](Channel& channel, int32_t mode) {
        return Simple(channel,
                      [&](CCanChannel& c) { return c.CanSetFilterMode(eFilterModes(mode)); });
      },
      py::arg("eFilter"));
  type.def("CanGetFilterMode", [](Channel& channel) {
    eFilterModes mode{};
    const Status status = channel.Shared([&](CCanChannel& c) { return c.CanGetFilterMode(mode); });
    return py::make_tuple(Wrap(status), Enums().filterMode->Wrap(mode));
  });
  type.def(
      "CanSetFilterJ2534",
      [](Channel& channel, int32_t mode, uint32_t start, uint32_t end) {
        return Simple(channel, [&](CCanChannel& c) {
          return c.CanSetFilterJ2534(eJ2534Modes(mode), start, end);
        });
      },
      py::arg("eJ2534Mode"), py::arg("uiStart"), py::arg("uiEnd"));
  type.def("CanDeleteFilterJ2534", [](Channel& channel) {
    return Simple(channel, [](CCanChannel& c) { return c.CanDeleteFilterJ2534(); });
  });
  type.def(
      "CanSetFilterJ2534_2",
      [](Channel& channel, int32_t mode, uint32_t maskId, uint64_t maskData, uint32_t patternId,
         uint64_t patternData) {
        return Simple(channel, [&](CCanChannel& c) {
          return c.CanSetFilterJ2534_2(eJ2534Modes(mode), maskId, maskData, patternId, patternData);
        });
      },
      py::arg("eJ2534Mode"), py::arg("ulMaskId"), py::arg("ulMaskData"), py::arg("ulPatternId"),
      py::arg("ulPatternData"));
  type.def("CanDeleteFilterJ2534_2", [](Channel& channel) {
    return Simple(channel, [](CCanChannel& c) { return c.CanDeleteFilterJ2534_2(); });
  });
  type.def(
      "CanIdAdd",
      [](Channel& channel, uint32_t id) {
        return Simple(channel, [&](CCanChannel& c) { return c.CanIdAdd(id); });
      },
      py::arg("uiId"));
  type.def(
      "CanIdDelete",
      [](Channel& channel, uint32_t id) {
        return Simple(channel, [&](CCanChannel& c) { return c.CanIdDelete(id); });
      },
      py::arg("uiId"));
  type.def(
      "CanIdAddArray",
      [](Channel& channel, const CIdArray& ids) {
        return Simple(channel, [&](CCanChannel& c) { return c.CanIdAddArray(ids); });
      },
      py::arg("idArray"));
  type.def("CanIdDeleteArray", [](Channel& channel) {
    return Simple(channel, [](CCanChannel& c) { return c.CanIdDeleteArray(); });
  });
  type.def(
      "CanIdStatus",
      [](Channel& channel, CIdArray& ids) {
        return Simple(channel, [&](CCanChannel& c) { return c.CanIdStatus(ids); });
      },
      py::arg("idArray"));
  type.def(
      "CanEnableAllIds",
      [](Channel& channel, int32_t all) {
        return Simple(channel, [&](CCanChannel& c) { return c.CanEnableAllIds(eAllIds(all)); });
      },
      py::arg("enableDisableAllIds"));
  type.def("CanAreAllIdsEnabled", [](Channel& channel) {
    eAllIds all{};
    const Status status =
        channel.Shared([&](CCanChannel& c) { return c.CanAreAllIdsEnabled(all); });
    return py::make_tuple(Wrap(status), Enums().allIds->Wrap(all));
  });
  type.def(
      "CanSetIdOffset",
      [](Channel& channel, uint32_t offset) {
        return Simple(channel, [&](CCanChannel& c) { return c.CanSetIdOffset(offset); });
      },
      py::arg("uiIdOffset"));
  type.def("CanGetIdOffset", [](Channel& channel) {
    uint32_t offset = 0;
    const Status status = channel.Shared([&](CCanChannel& c) { return c.CanGetIdOffset(&offset); });
    return py::make_tuple(Wrap(status), offset);
  });
  type.def(
      "CanEnableHWExtendedId",
      [](Channel& channel, bool on) {
        return Simple(channel, [&](CCanChannel& c) { return c.CanEnableHWExtendedId(on); });
      },
      py::arg("bState"));
}

void BindTiming(py::class_<Channel>& type) {
  type.def(
      "CanSetBaudrate",
      [](Channel& channel, int32_t baudrate) {
        return Simple(channel,
                      [&](CCanChannel& c) { return c.CanSetBaudrate(eBaudrates(baudrate)); });
      },
      py::arg("eBaudrate"));
  type.def(
      "CanSetBaudrateForce",
      [](Channel& channel, int32_t baudrate) {
        return Simple(channel,
                      [&](CCanChannel& c) { return c.CanSetBaudrateForce(eBaudrates(baudrate)); });
      },
      py::arg("eBaudrate"));
  type.def(
      "CanSetTimeout",
      [](Channel& channel, int32_t which, uint32_t timeout) {
        return Simple(channel, [&](CCanChannel& c) {
          return c.CanSetTimeout(eTimeoutTypes(which), timeout);
        });
      },
      py::arg("timeoutType"), py::arg("ulTimeout"));
  type.def(
      "CanGetTimeout",
      [](Channel& channel, int32_t which) {
        uint32_t timeout = 0;
        const Status status = channel.Shared(
            [&](CCanChannel& c) { return c.CanGetTimeout(eTimeoutTypes(which), &timeout); });
        return py::make_tuple(Wrap(status), timeout);
      },
      py::arg("timeoutType"));
  type.def(
      "CanSetTxDelay",
      [](Channel& channel, uint32_t delay) {
        return Simple(channel, [&](CCanChannel& c) { return c.CanSetTxDelay(delay); });
      },
      py::arg("uiTxDelay"));
  type.def(
      "CanSetTxTimeout",
      [](Channel& channel, uint32_t timeout) {
        return Simple(channel, [&](CCanChannel& c) { return c.CanSetTxTimeout(timeout); });
      },
      py::arg("uiTimeout"));
  type.def("CanGetSyncTimer", [](Channel& channel) {
    uint32_t timer = 0;
    int64_t counter = 0;
    const Status status =
        channel.Shared([&](CCanChannel& c) { return c.CanGetSyncTimer(&timer, &counter); });
    return py::make_tuple(Wrap(status), timer, counter);
  });
  type.def("CanGetSystemTime", [](Channel& channel) {
    uint64_t now = 0;
    uint64_t start = 0;
    const Status status =
        channel.Shared([&](CCanChannel& c) { return c.CanGetSystemTime(&now, &start); });
    return py::make_tuple(Wrap(status), now, start);
  });
  type.def("CanGetDiffTimeLastFrame", [](Channel& channel) {
    uint32_t diff = 0;
    const Status status =
        channel.Shared([&](CCanChannel& c) { return c.CanGetDiffTimeLastFrame(&diff); });
    return py::make_tuple(Wrap(status), diff);
  });
  type.def("CanSetOwner", [](Channel& channel) {
    return Simple(channel, [](CCanChannel& c) { return c.CanSetOwner(); });
  });
  type.def("CanIsNetOwner", [](Channel& channel) {
    return Simple(channel, [](CCanChannel& c) { return c.CanIsNetOwner(); });
  });
}

void BindDiagnostics(py::class_<Channel>& type) {
  type.def(
      "CanStatus",
      [](Channel& channel, CStatusData& data) {
        return Simple(channel, [&](CCanChannel& c) { return c.CanStatus(data); });
      },
      py::arg("statusData"));
  type.def(
      "CanGetCounterExtended",
      [](Channel& channel, CCounterData& data) {
        return Simple(channel, [&](CCanChannel& c) { return c.CanGetCounterExtended(data); });
      },
      py::arg("counerData"));
  type.def("CanResetCounter", [](Channel& channel) {
    return Simple(channel, [](CCanChannel& c) { return c.CanResetCounter(); });
  });
  type.def(
      "CanGetBusloadExtended",
      [](Channel& channel, CBusload& load) {
        return Simple(channel, [&](CCanChannel& c) { return c.CanGetBusloadExtended(load); });
      },
      py::arg("busload"));
  type.def(
      "CanGetBusloadFiltered",
      [](Channel& channel, CBusload& load) {
        return Simple(channel, [&](CCanChannel& c) { return c.CanGetBusloadFiltered(load); });
      },
      py::arg("busload"));
  type.def(
      "CanEnableBusloadFiltered",
      [](Channel& channel, int32_t which) {
        return Simple(channel, [&](CCanChannel& c) {
          return c.CanEnableBusloadFiltered(eFilteredBusload(which));
        });
      },
      py::arg("filteredBusload"));
  type.def(
      "CanGetCanLevelHist",
      [](Channel& channel, bool reset, CCanLevelHist& hist) {
        return Simple(channel, [&](CCanChannel& c) { return c.CanGetCanLevelHist(reset, hist); });
      },
      py::arg("bReset"), py::arg("canLevelHist"));
  type.def(
      "CanInstruction",
      [](Channel& channel, uint32_t data) {
        const Status status =
            channel.Shared([&](CCanChannel& c) { return c.CanInstruction(&data); });
        return py::make_tuple(Wrap(status), data);
      },
      py::arg("uiData"));
}

void BindDevices(py::class_<Channel>& type) {
  type.def("CanGetNumberOfConnectedDevices", [](Channel& channel) {
    uint32_t count = 0;
    const Status status =
        channel.Shared([&](CCanChannel& c) { return c.CanGetNumberOfConnectedDevices(&count); });
    return py::make_tuple(Wrap(status), count);
  });
  type.def(
      "CanGetDeviceList",
      [](Channel& channel, CDeviceList& list) {
        return Simple(channel, [&](CCanChannel& c) { return c.CanGetDeviceList(list); });
      },
      py::arg("devicelist"));
  type.def("CanGetHwSerialNumber", [](Channel& channel) {
    uint32_t serial = 0;
    const Status status =
        channel.Shared([&](CCanChannel& c) { return c.CanGetHwSerialNumber(&serial); });
    return py::make_tuple(Wrap(status), serial);
  });
  type.def(
      "CanGetEepromAccess",
      [](Channel& channel, uint32_t area) {
        uint32_t key = 0;
        const Status status =
            channel.Shared([&](CCanChannel& c) { return c.CanGetEepromAccess(area, &key); });
        return py::make_tuple(Wrap(status), key);
      },
      py::arg("uiEepromArea"));
  type.def(
      "CanReadEeprom",
      [](Channel& channel, uint32_t address, uint32_t quantity) {
        // A chunk at a time, so that a quantity beyond the device's EEPROM costs one chunk
        // before the driver refuses it; what a failed read left is nobody's data.
        std::vector<uint8_t> bytes;
        Status status = CAN_SUCCESS;
        do {
          const auto at = static_cast<uint32_t>(bytes.size());
          const uint32_t chunk = std::min<uint32_t>(quantity - at, kChunkBytes);
          bytes.resize(size_t{at} + chunk);
          status = channel.Shared([&](CCanChannel& c) {
            return c.CanReadEeprom(address + at, chunk, bytes.data() + at);
          });
        } while (status == CAN_SUCCESS && bytes.size() < quantity);
        if (status != CAN_SUCCESS) {
          bytes.clear();
        }
        return py::make_tuple(Wrap(status),
                              py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      },
      py::arg("uiAddress"), py::arg("ulQuantity"));
  type.def(
      "CanWriteEeprom",
      [](Channel& channel, uint32_t address, const py::bytes& data) {
        const std::string bytes = data;
        return Simple(channel, [&](CCanChannel& c) {
          return c.CanWriteEeprom(address, static_cast<uint32_t>(bytes.size()),
                                  reinterpret_cast<const uint8_t*>(bytes.data()));
        });
      },
      py::arg("uiAddress"), py::arg("pucValue"));
  type.def("CanCloseEepromAccess", [](Channel& channel) {
    return Simple(channel, [](CCanChannel& c) { return c.CanCloseEepromAccess(); });
  });
  type.def(
      "CanFlashDevice",
      [](Channel& channel, const std::string& file) {
        RefuseNul(file, "strFilename");
        return Simple(channel, [&](CCanChannel& c) { return c.CanFlashDevice(file); });
      },
      py::arg("strFilename"));
  type.def(
      "CanSetVirtual",
      [](Channel& channel, uint32_t physical, uint32_t virtualNet, uint32_t mode) {
        return Simple(channel,
                      [&](CCanChannel& c) { return c.CanSetVirtual(physical, virtualNet, mode); });
      },
      py::arg("ulPhysNet"), py::arg("ulVirtNet"), py::arg("ulMode"));
  type.def(
      "CreateCustomSharedMemory",
      [](Channel& channel, const std::string& name, uint32_t high, uint32_t low, uint32_t protect) {
        RefuseNul(name, "strSharedMemoryName");
        return Simple(channel, [&](CCanChannel& c) {
          return c.CreateCustomSharedMemory(name, high, low, protect);
        });
      },
      py::arg("strSharedMemoryName"), py::arg("uiMaxSizeHigh"), py::arg("uiMaxSizeLow"),
      py::arg("uiProtect"));
  type.def("CanAPIStartApplication", [](Channel& channel) {
    return Simple(channel, [](CCanChannel& c) { return c.CanAPIStartApplication(); });
  });
}

}  // namespace

// CAN FD: the channel's FD mode, FD messages in and out, and the plain-value forms of one frame
// for the python-can interface.
using SendFd = Status (CCanChannel::*)(const CCMSGFD&);
using SendFdBatch = Status (CCanChannel::*)(std::span<const CCMSGFD>, uint32_t*);
using ReadFdBatch = Status (CCanChannel::*)(std::span<CCMSGFD>, uint32_t*);
using ReadFdOne = Status (CCanChannel::*)(CCMSGFD&);

void BindFd(py::class_<Channel>& type) {
  type.def(
      "CanSetFdMode",
      [](Channel& channel, bool on, uint32_t dataBitRate) {
        return Simple(channel, [&](CCanChannel& c) { return c.CanSetFdMode(on, dataBitRate); });
      },
      py::arg("bOn"), py::arg("ulDataBitRate"));
  type.def("CanGetFdMode", [](Channel& channel) {
    bool on = false;
    uint32_t rate = 0;
    const Status status =
        channel.Shared([&](CCanChannel& c) { return c.CanGetFdMode(&on, &rate); });
    return py::make_tuple(Wrap(status), on, rate);
  });
  const auto sendOne = [](SendFd send) {
    return [send](Channel& channel, const CCMSGFD& message) {
      return Simple(channel, [&](CCanChannel& c) { return (c.*send)(message); });
    };
  };
  const auto sendBatch = [](SendFdBatch send) {
    return [send](Channel& channel, const std::vector<CCMSGFD>& messages) {
      uint32_t count = static_cast<uint32_t>(messages.size());
      const Status status = channel.Shared(
          [&](CCanChannel& c) { return (c.*send)(std::span<const CCMSGFD>(messages), &count); });
      return py::make_tuple(Wrap(status), count);
    };
  };
  type.def("CanSendFd", sendOne(&CCanChannel::CanSendFd), py::arg("cmsgMessage"));
  type.def("CanSendFd", sendBatch(&CCanChannel::CanSendFd), py::arg("acmsgMessage"));
  type.def("CanConfirmedTransmitFd", sendOne(&CCanChannel::CanConfirmedTransmitFd),
           py::arg("cmsgMessage"));
  type.def("CanConfirmedTransmitFd", sendBatch(&CCanChannel::CanConfirmedTransmitFd),
           py::arg("acmsgMessage"));
  const auto readOne = [](ReadFdOne read) {
    return [read](Channel& channel, CCMSGFD& message) {
      return Simple(channel, [&](CCanChannel& c) { return (c.*read)(message); });
    };
  };
  const auto readBatch = [](ReadFdBatch read) {
    return [read](Channel& channel, uint32_t count) {
      std::vector<CCMSGFD> messages;
      const Status status = channel.Shared([&](CCanChannel& c) {
        messages.resize(count);
        return (c.*read)(std::span<CCMSGFD>(messages), &count);
      });
      py::list received;
      if (status == CAN_SUCCESS) {
        for (uint32_t i = 0; i < count && i < messages.size(); ++i) received.append(messages[i]);
      }
      return py::make_tuple(Wrap(status), received);
    };
  };
  type.def("CanReadFd", readOne(&CCanChannel::CanReadFd), py::arg("cmsgMessage"));
  type.def("CanReadFd", readBatch(&CCanChannel::CanReadFd), py::arg("count"));
  type.def("CanReadFdNoWait", readOne(&CCanChannel::CanReadFdNoWait), py::arg("cmsgMessage"));
  type.def("CanReadFdNoWait", readBatch(&CCanChannel::CanReadFdNoWait), py::arg("count"));

  type.def(
      "_send_frame_fd",
      [](Channel& channel, uint32_t id, bool extended, bool remote, bool fd, bool brs,
         uint8_t length, const py::buffer& data) {
        const py::buffer_info bytes = data.request();
        if (bytes.itemsize != 1 || bytes.ndim != 1 || bytes.size > 64) {
          throw py::value_error("a CAN FD frame has at most 64 data bytes");
        }
        CCMSGFD message;
        message.set_Id(id);
        message.set_Len(length);
        message.set_Extended(extended ? 1 : 0);
        message.set_Remote(remote ? 1 : 0);
        message.set_Fd(fd ? 1 : 0);
        message.set_Brs(brs ? 1 : 0);
        const auto* first = static_cast<const uint8_t*>(bytes.ptr);
        for (uint16_t i = 0; i < bytes.size; ++i) message.set_Data(i, first[i]);
        return Wrap(channel.Shared([&](CCanChannel& c) { return c.CanSendFd(message); }));
      },
      py::arg("id"), py::arg("extended"), py::arg("remote"), py::arg("fd"), py::arg("brs"),
      py::arg("length"), py::arg("data"),
      "Sends one classic or FD frame: CanSendFd of a CCMSGFD with these values.");
  type.def(
      "_read_frame_fd",
      [](Channel& channel, bool wait) -> py::object {
        CCMSGFD message;
        const Status status = channel.Shared([&](CCanChannel& c) {
          return wait ? c.CanReadFd(message) : c.CanReadFdNoWait(message);
        });
        if (status != CAN_SUCCESS) return Wrap(status);
        const bool remote = message.get_Remote() != 0;
        const size_t most = message.get_Fd() != 0 ? 64 : 8;
        const size_t length = remote ? 0 : (message.get_Len() < most ? message.get_Len() : most);
        return py::make_tuple(message.get_Id(), message.get_Extended() != 0, remote,
                              message.get_Fd() != 0, message.get_Brs() != 0, message.get_Esi() != 0,
                              message.get_Len(), message.get_MsgLost(), message.get_Tstamp(),
                              FdDataBytes(message, length));
      },
      py::arg("wait"),
      "Receives one classic or FD frame (CanReadFd, or CanReadFdNoWait when wait is false): the "
      "tuple (Id, Extended, Remote, Fd, Brs, Esi, Len, MsgLost, Tstamp, the data bytes the "
      "frame has), or the status when none came.");
}

void BindChannel(py::module_& module) {
  py::class_<Channel> type(module, "CCanChannel",
                           "One CAN net of the driver: open it, send and receive, filter, "
                           "measure, close it.");
  BindLifecycle(type);
  BindFrames(type);
  BindFrameValues(type);
  BindFd(type);
  BindKLine(type);
  BindFilters(type);
  BindTiming(type);
  BindDiagnostics(type);
  BindDevices(type);
}

}  // namespace VelPython
