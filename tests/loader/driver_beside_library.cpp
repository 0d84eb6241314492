// The shared library finds the driver in its own folder even when its dlopen goes through
// another library first, as under a sanitizer, and nothing on LD_LIBRARY_PATH shows the way.
// Exit status 0 when the driver was loaded that way.

#include <cstdio>

#include <vel/VelAPI_Interface.h>

extern "C" int velInterposedDlopenCalls();

int main() {
  try {
    Vel::VelAPI_Interface::CCanChannel channel;
  } catch (const char* reason) {
    std::printf("the driver beside the library was not loaded: %s\n", reason);
    return 1;
  }
  if (velInterposedDlopenCalls() == 0) {
    std::printf("the library's dlopen did not pass through the interposed one: nothing shown\n");
    return 1;
  }
  std::printf("the driver beside the library was loaded through an interposed dlopen\n");
  return 0;
}
