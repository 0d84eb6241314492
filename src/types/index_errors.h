#pragma once

namespace Vel::Types {

// Bad indexes of the message and histogram accessors are reported as a pointer to a mutable
// 8-bit string, because that is what applications of this interface have always caught; the
// getter's text is the setter's with "Exception" appended.
[[noreturn]] void throwIndexOutOfBoundException();
[[noreturn]] void throwIndexOutOfBound();

}  // namespace Vel::Types
