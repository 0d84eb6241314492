#pragma once

// The maker's driver exports every function as stdcall (callee pops the arguments).
// On x86-64 there is only one calling convention, and GCC warns if the attribute is given.
#if defined(_MSC_VER) && defined(_M_IX86)
#define VEL_STDCALL __stdcall
#elif defined(__i386__)
#define VEL_STDCALL __attribute__((stdcall))
#else
#define VEL_STDCALL
#endif
