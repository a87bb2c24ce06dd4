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
    // A fixed threshold also stops glibc from raising it. 4 MiB keeps the filter's per-keystroke
    // vectors (up to 1 MiB at 100,000 clips) in the heap, where their pages stay mapped; the
    // blocks the size of a big catalogue's texts or reply, made once per refresh, go above it.
    constexpr int kLargeBlockBytes = 4 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
#endif
}

} // namespace snipvault
