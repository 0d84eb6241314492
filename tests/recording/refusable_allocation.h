#pragma once

#include <atomic>

// A test program that links velrec_refusable_allocation has its global allocation functions
// replaced by ones on malloc and free, so that a test can make the nothrow array form fail and
// see how the code under test copes without its buffer. Replacing them is once per program:
// such a program runs in a process of its own and links no other replacement.
namespace VelRec {

// While true, every operator new[](size, nothrow) returns nullptr; the other forms still work.
extern std::atomic<bool> refuseNothrowArrays;

}  // namespace VelRec
