// The library throws char* texts; Python gets exceptions that carry the same text, so that a
// caller can still tell them apart by it as a C++ caller does, under classes that say what
// went wrong.

#include <vel/LoadError.h>

#include <cstring>
#include <exception>
#include <string>

#include "bindings.h"

namespace VelPython {

void BindExceptions(py::module_& module) {
  // Kept for the life of the interpreter, as the translator below refers to them, and never
  // destroyed: no destructor may touch a Python object after the interpreter has ended.
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory)
  static const auto& loadError =
      *new py::exception<void>(module, "DriverLoadError", PyExc_RuntimeError);
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory)
  static const auto& openError = *new py::exception<void>(module, "OpenError", PyExc_RuntimeError);
  loadError.doc() =
      "No driver could be loaded: the message is 'CanNotLoadQxApi: ' and the loader's reason, "
      "which the attribute reason holds alone.";
  openError.doc() =
      "CanOpen with a baud rate: the driver's open call raised; the library's text 'CAN-Open "
      "fehlgeschlagen!'.";

  // pybind11 takes a plain function of an exception_ptr by value.
  // NOLINTNEXTLINE(performance-unnecessary-value-param)
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const char* text) {
      if (std::strcmp(text, "CanNotLoadQxApi") == 0) {
        const std::string reason = Vel::VelAPI_Interface::LastLoadError();
        py::object error =
            py::reinterpret_borrow<py::object>(loadError)(std::string(text) + ": " + reason);
        error.attr("reason") = reason;
        PyErr_SetObject(loadError.ptr(), error.ptr());
      } else if (std::strncmp(text, "IndexOutOfBound", std::strlen("IndexOutOfBound")) == 0) {
        PyErr_SetString(PyExc_IndexError, text);
      } else if (std::strcmp(text, "CAN-Open fehlgeschlagen!") == 0) {
        PyErr_SetString(openError.ptr(), text);
      } else {
        PyErr_SetString(PyExc_RuntimeError, text);
      }
    }
  });
}

}  // namespace VelPython
