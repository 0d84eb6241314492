#pragma once

// velcan --driver socketcan|simulator|DIR COMMAND ...: the library loads the driver by its bare
// file name, so the choice is made by starting velcan again with the driver's folder first on
// LD_LIBRARY_PATH (on Windows, by loading the chosen file before the library asks for it).
// "simulator" is the one beside the library (installed: in its folder velapi); "socketcan" the
// SocketCAN driver, in the build tree (drivers/socketcan beside bin) or installed (velapi/socketcan
// beside the library); anything else a folder that holds a VELDRV32.dll.
namespace velcan {

// What --driver takes on this system: the SocketCAN driver is Linux's alone.
#ifdef _WIN32
inline constexpr const char* kDriverChoices = "simulator|DIR";
#else
inline constexpr const char* kDriverChoices = "socketcan|simulator|DIR";
#endif

// Without --driver in front: -1, and velcan goes on. With it: starts velcan again and does not
// return, or on Windows loads the driver, takes the option out of argc and argv and returns -1;
// returns the exit status only when that cannot be done (after saying why).
int startWithChosenDriver(int& argc, char** argv);

}  // namespace velcan
