// A dlopen in front of the C library's, as a sanitizer's interceptor is: a program that links
// this library first has every dlopen of its libraries pass through here, so the real dlopen
// sees this library, which has no run path, as its caller.

#include <dlfcn.h>

#include <atomic>

namespace {

std::atomic<int> calls{0};

}  // namespace

extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file, int mode) {
  using Dlopen = void* (*)(const char*, int);
  static const auto real = reinterpret_cast<Dlopen>(dlsym(RTLD_NEXT, "dlopen"));
  void* library = real(file, mode);
  // Counted after the call, so that the call is no tail call: the real dlopen must see this
  // library as its caller, not the one that called here.
  ++calls;
  return library;
}

// How many dlopen calls came through here.
extern "C" __attribute__((visibility("default"))) int velInterposedDlopenCalls() { return calls; }
