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

void ReturnLargeBlocksOnFree()
{
#ifdef __GLIBC__
    // A fixed threshold also stops glibc from raising it. 1 MiB keeps the filter's per-keystroke
    // vectors (a few hundred KiB at 100,000 clips) in the heap, where they cost no page faults.
    constexpr int kLargeBlockBytes = 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
#endif
}

} // namespace snipvault
