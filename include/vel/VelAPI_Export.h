#pragma once

// Symbol visibility of the library's public classes. The shared library exports only what is
// marked VEL_API; everything else is hidden.
#if defined(VEL_STATIC)
#define VEL_API
#elif defined(_WIN32)
#if defined(VEL_BUILDING_LIBRARY)
#define VEL_API __declspec(dllexport)
#else
#define VEL_API __declspec(dllimport)
#endif
#else
#define VEL_API __attribute__((visibility("default")))
#endif
