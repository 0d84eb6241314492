// CIsoTpChannel for Python: messages as bytes. Every call releases the GIL while it is in the
// library, and one call at a time reaches the channel, as its header asks; a receive that
// waits holds the channel until it returns, so its time-out bounds what another thread waits.

#include <pybind11/stl.h>
#include <vel/CIsoTpChannel.h>
#include <vel/Names.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "bindings.h"

namespace VelPython {
namespace {

using namespace Vel::VelAPI_Interface;
using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

const EnumType* g_results = nullptr;

class IsoTpChannel {
 public:
  template <class Call>
  auto Locked(Call call) {
    const py::gil_scoped_release released;
    const std::lock_guard lock(m_mutex);
    return call(m_channel);
  }

 private:
  CIsoTpChannel m_channel;
  std::mutex m_mutex;
};

py::object WrapStatus(eErrorCodesCanChannel status) { return Enums().status->Wrap(status); }

// An N_ result as its member, a CAN status passed on as the status's.
py::object WrapResult(eIsoTpResults result) {
  if (!IsoTpResultName(result).empty() && IsoTpResultName(result).substr(0, 2) == "N_") {
    return g_results->Wrap(result);
  }
  return WrapStatus(static_cast<eErrorCodesCanChannel>(result));
}

}  // namespace

void BindIsoTp(py::module_& module) {
  // Made once and kept, as the other enumerations are.
  g_results = new EnumType(  // NOLINT(cppcoreguidelines-owning-memory)
      module, "eIsoTpResults",
      {{"N_OK", N_OK},
       {"N_TIMEOUT_A", N_TIMEOUT_A},
       {"N_TIMEOUT_BS", N_TIMEOUT_BS},
       {"N_TIMEOUT_CR", N_TIMEOUT_CR},
       {"N_WRONG_SN", N_WRONG_SN},
       {"N_INVALID_FS", N_INVALID_FS},
       {"N_UNEXP_PDU", N_UNEXP_PDU},
       {"N_WFT_OVRN", N_WFT_OVRN},
       {"N_BUFFER_OVFLW", N_BUFFER_OVFLW},
       {"N_ERROR", N_ERROR}});
  new EnumType(  // NOLINT(cppcoreguidelines-owning-memory)
      module, "eIsoTpAddressing",
      {{"ISOTP_NORMAL", ISOTP_NORMAL},
       {"ISOTP_EXTENDED", ISOTP_EXTENDED},
       {"ISOTP_MIXED", ISOTP_MIXED}});
  module.def(
      "IsoTpResultName",
      [](int32_t result) { return std::string(IsoTpResultName(eIsoTpResults(result))); },
      py::arg("result"));

  py::class_<IsoTpChannel> type(module, "CIsoTpChannel");
  type.attr("WAIT_FOREVER") = CIsoTpChannel::WAIT_FOREVER;
  type.def(py::init<>(), "Loads the driver; raises DriverLoadError when none can be loaded.");
  type.def(
      "IsoTpOpen",
      [](IsoTpChannel& channel, int32_t net, int32_t baudrate, uint32_t txId, uint32_t rxId,
         bool extendedIds) {
        return WrapStatus(channel.Locked([&](CIsoTpChannel& c) {
          return c.IsoTpOpen(eNetNumbers(net), eBaudrates(baudrate), txId, rxId, extendedIds);
        }));
      },
      py::arg("eNetNumber"), py::arg("eBaudrate"), py::arg("ulTxId"), py::arg("ulRxId"),
      py::arg("bExtendedIds"));
  type.def(
      "IsoTpOpen",
      [](IsoTpChannel& channel, int32_t net, uint32_t txId, uint32_t rxId, bool extendedIds) {
        return WrapStatus(channel.Locked([&](CIsoTpChannel& c) {
          return c.IsoTpOpen(eNetNumbers(net), txId, rxId, extendedIds);
        }));
      },
      py::arg("eNetNumber"), py::arg("ulTxId"), py::arg("ulRxId"), py::arg("bExtendedIds"));
  type.def("IsoTpClose", [](IsoTpChannel& channel) {
    return WrapStatus(channel.Locked([](CIsoTpChannel& c) { return c.IsoTpClose(); }));
  });
  type.def("IsoTpIsOpen", [](IsoTpChannel& channel) {
    return channel.Locked([](CIsoTpChannel& c) { return c.IsoTpIsOpen(); });
  });
  type.def(
      "IsoTpSetAddressing",
      [](IsoTpChannel& channel, int32_t addressing, uint8_t tx, uint8_t rx) {
        return WrapStatus(channel.Locked([&](CIsoTpChannel& c) {
          return c.IsoTpSetAddressing(eIsoTpAddressing(addressing), tx, rx);
        }));
      },
      py::arg("eAddressing"), py::arg("ucTxAddress"), py::arg("ucRxAddress"));
  type.def(
      "IsoTpSetFlowControl",
      [](IsoTpChannel& channel, uint8_t blockSize, uint8_t stMin, uint32_t waitFrames) {
        return WrapStatus(channel.Locked(
            [&](CIsoTpChannel& c) { return c.IsoTpSetFlowControl(blockSize, stMin, waitFrames); }));
      },
      py::arg("ucBlockSize"), py::arg("ucStMin"), py::arg("ulMaxWaitFrames"));
  type.def(
      "IsoTpSetPadding",
      [](IsoTpChannel& channel, bool txPadding, uint8_t txByte, bool rxCheck, uint8_t rxByte) {
        return WrapStatus(channel.Locked([&](CIsoTpChannel& c) {
          return c.IsoTpSetPadding(txPadding, txByte, rxCheck, rxByte);
        }));
      },
      py::arg("bTxPadding"), py::arg("ucTxPadByte"), py::arg("bRxCheck"), py::arg("ucRxPadByte"));
  type.def(
      "IsoTpSetTimeouts",
      [](IsoTpChannel& channel, uint32_t nAs, uint32_t nBs, uint32_t nCr) {
        return WrapStatus(
            channel.Locked([&](CIsoTpChannel& c) { return c.IsoTpSetTimeouts(nAs, nBs, nCr); }));
      },
      py::arg("ulNAs"), py::arg("ulNBs"), py::arg("ulNCr"));
  type.def(
      "IsoTpSetFdMode",
      [](IsoTpChannel& channel, bool on, uint8_t txDl, bool bitRateSwitch, uint32_t dataBitRate) {
        return WrapStatus(channel.Locked([&](CIsoTpChannel& c) {
          return c.IsoTpSetFdMode(on, txDl, bitRateSwitch, dataBitRate);
        }));
      },
      py::arg("bOn"), py::arg("ucTxDl"), py::arg("bBitRateSwitch"), py::arg("ulDataBitRate"));
  type.def(
      "IsoTpSetMaxLength",
      [](IsoTpChannel& channel, uint32_t maxLength) {
        return WrapStatus(
            channel.Locked([&](CIsoTpChannel& c) { return c.IsoTpSetMaxLength(maxLength); }));
      },
      py::arg("ulMaxLength"));
  type.def(
      "IsoTpSend",
      [](IsoTpChannel& channel, const py::bytes& data) {
        const std::string bytes = data;
        return WrapResult(channel.Locked([&](CIsoTpChannel& c) {
          return c.IsoTpSend(
              std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        }));
      },
      py::arg("arrData"), "Sends one message; its result: N_OK, an N_ failure or a CAN status.");
  type.def(
      "IsoTpReceive",
      [](IsoTpChannel& channel, uint32_t timeout) {
        std::vector<uint8_t> message;
        const eIsoTpResults result =
            channel.Locked([&](CIsoTpChannel& c) { return c.IsoTpReceive(message, timeout); });
        return py::make_tuple(
            WrapResult(result),
            py::bytes(reinterpret_cast<const char*>(message.data()), message.size()));
      },
      py::arg("ulTimeout"),
      "Receives one message: (result, bytes), the bytes empty unless the result is N_OK.");
  type.def("__enter__", [](py::object self) { return self; });
  type.def("__exit__", [](IsoTpChannel& channel, const py::args&) {
    channel.Locked([](CIsoTpChannel& c) { c.IsoTpClose(); });
  });
}

}  // namespace VelPython
