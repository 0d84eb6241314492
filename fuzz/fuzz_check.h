#pragma once

#include <cstdio>

// A broken rule ends the run as a crash, so that libFuzzer keeps the input that broke it. The
// message says which rule, since a trap alone leaves only an address.
#define VEL_FUZZ_CHECK(condition)                                                              \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      std::fprintf(stderr, "hostile driver: check failed: %s (%s:%d)\n", #condition, __FILE__, \
                   __LINE__);                                                                  \
      __builtin_trap();                                                                        \
    }                                                                                          \
  } while (false)
