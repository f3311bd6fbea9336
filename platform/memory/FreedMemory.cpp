#include "platform/memory/FreedMemory.h"

#include <malloc.h>

namespace platform {

void releaseFreedMemory()
{
    // No pad kept at the top of the heap: the next large structure grows it again anyway.
    malloc_trim(0);
}

} // namespace platform
