#include "types/index_errors.h"

namespace Vel::Types {

namespace {
// Static storage: the thrown pointer must stay valid for as long as any handler looks at it.
char g_indexOutOfBoundException[] = "IndexOutOfBoundException";
char g_indexOutOfBound[] = "IndexOutOfBound";
}  // namespace

void throwIndexOutOfBoundException() { throw static_cast<char*>(g_indexOutOfBoundException); }

void throwIndexOutOfBound() { throw static_cast<char*>(g_indexOutOfBound); }

}  // namespace Vel::Types
