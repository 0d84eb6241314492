// The module velapi: the library's channel, data classes, enumerations and name functions for
// Python, under the names the C++ interface has.

#include "bindings.h"

PYBIND11_MODULE(velapi, module) {
  module.doc() =
      "VelAPI for Python: CCanChannel, the data classes, the enumerations as IntEnum and the "
      "name functions, under their C++ names. Operations return their status as the library "
      "gives it; values that C++ hands back through a pointer or reference come back in a "
      "tuple after the status, and data objects are filled in place as in C++.";
  VelPython::BindExceptions(module);
  VelPython::BindEnumerations(module);
  VelPython::BindNames(module);
  VelPython::BindDataClasses(module);
  VelPython::BindChannel(module);
  VelPython::BindIsoTp(module);
}
