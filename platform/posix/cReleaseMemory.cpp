#include "platform/cSystemServices.h"

#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace snipvault {

void ReleaseFreeMemory()
{
#ifdef __GLIBC__
    // Every arena, not only the calling thread's: records freed on a worker came from its arena.
    malloc_trim(0);
#endif
}

} // namespace snipvault
