#pragma once

/// \file
/// LastLoadError(), why the driver could not be loaded.

#include <string>

#include "VelAPI_Export.h"

namespace Vel::VelAPI_Interface {

/// \brief Why the last failed driver load of this process failed, for a message to the user.
///
/// A CCanChannel whose constructor cannot load the driver throws the fixed text
/// "CanNotLoadQxApi", which does not say why. The library keeps the reason; an application
/// catches the exception and shows this text beside it:
///
/// \code
/// try {
///   CCanChannel channel;
///   // ...
/// } catch (const char*) {
///   std::fprintf(stderr, "no CAN driver: %s\n", LastLoadError().c_str());
/// }
/// \endcode
///
/// The reasons it gives:
/// - no library could be loaded: `cannot load VELDRV32.dll: ` and the platform's own text
///   (dlerror() on Linux, FormatMessage() and the error number on Windows), which names a
///   file that was not found, a library of the other word size (a 32-bit driver in a 64-bit
///   program) or a file that is no library at all;
/// - the library found lacks one of the driver's exports: the path of the file the search
///   found, ` lacks the export ` and the export's name, such as
///   `/opt/other/VELDRV32.dll lacks the export canOpen`.
///
/// \return the reason as UTF-8 text; empty when no load has failed yet, and again after a load
///   that succeeded.
/// \note Safe to call from any thread, also while another thread constructs a channel.
VEL_API std::string LastLoadError();

}  // namespace Vel::VelAPI_Interface
